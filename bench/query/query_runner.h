#pragma once

#include <QObject>
#include <QString>

#include <chrono>

class QEventLoop;
class MainWindow;

// Presses "Map Query" and runs the event loop until that query is over: its map area
// painted after a success, its error box answered after a failure. Watching costs the
// window nothing but two event filters, so it may run inside a timed cycle.
class QueryRunner : public QObject {
    Q_OBJECT

public:
    struct Outcome {
        bool ended = false;
        // The error box's text; empty after a success.
        QString error;
        // When the error box was about to be shown.
        std::chrono::steady_clock::time_point failedAt;
    };

    explicit QueryRunner(MainWindow& form);
    ~QueryRunner() override;

    // Returns when the query is over, or with ended == false once `limit` has passed.
    Outcome run(std::chrono::milliseconds limit);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void answerBox(QObject* child);

    MainWindow& m_form;
    QEventLoop* m_loop = nullptr;
    Outcome m_outcome;
};
