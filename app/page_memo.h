#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstddef>
#include <string>

class QPlainTextEdit;

// Shows a page whole in its memo, bytes as Latin-1. Laying out text costs by the line, and
// a long line costs most, so the memo never wraps, a very long line shows its start and a
// marker, and a page of very many lines ends in a marker; a large page goes in piece by
// piece from the event loop, so the window keeps answering meanwhile.
class PageMemo : public QObject {
    Q_OBJECT

public:
    // Becomes a child of `memo`.
    explicit PageMemo(QPlainTextEdit* memo);

    // Replaces what the memo shows; a page still going in is dropped. A small page is
    // shown before this returns.
    void showPage(std::string page);

signals:
    // The memo shows all of the page last given to showPage().
    void shown();

private:
    QString nextPiece();
    std::size_t lineEnd(std::size_t from);
    void addPiece();
    void finish();

    QPlainTextEdit* m_memo;
    QTimer m_pieces;
    std::string m_page;
    // Where the next line starts, and how many lines are shown.
    std::size_t m_next = 0;
    std::size_t m_lines = 0;
    // The next CR and LF at or after m_next, so finding line ends stays linear.
    std::size_t m_nextCr = 0;
    std::size_t m_nextLf = 0;
};
