#pragma once

#include "log_forwarder.h"
#include "service_address.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <utility>
#include <vector>

// The bundled map service run as a child of this client. It listens on a loopback port the
// system picks and names that port on its first output line; start() settles exactly once,
// by ready() or by failed() with the reason. The service stops with this object, and with
// this process however it ends. Its log goes on to this process's standard error, as far as
// that takes it in.
class LocalMapService : public QObject {
    Q_OBJECT

public:
    // Long enough for a debug build loading the map data on a busy machine.
    static constexpr std::chrono::milliseconds kStartLimit{120'000};

    LocalMapService(QString program, QString dataFolder,
                    std::chrono::milliseconds startLimit = kStartLimit, QObject* parent = nullptr);
    ~LocalMapService() override;

    void start();

    bool settled() const { return m_state != State::Starting; }
    bool isReady() const { return m_state == State::Ready; }
    // The address to query. Error saying why there is none: still starting, could not
    // be started, or stopped since.
    ServiceBase base() const;
    // The service's process id while it runs, 0 otherwise.
    qint64 processId() const { return m_process.processId(); }

    // Runs `then` at once when settled, otherwise from the event loop once settled, unless
    // `context` is gone by then.
    void whenSettled(QObject* context, std::function<void()> then);

signals:
    void ready();
    void failed(const QString& message);

private:
    enum class State { Starting, Ready, Failed, Stopped };

    void readAddress();
    void readLog();
    void processFailedToStart(QProcess::ProcessError error);
    void processEnded(int exitCode, QProcess::ExitStatus exitStatus);
    void settle(State state, const QString& reason);
    // Why there is no address to query, in the words of the error box.
    QString unavailable() const;
    // The service's own explanation from its log, or how it ended.
    QString endReason(int exitCode, QProcess::ExitStatus exitStatus) const;
    void stop();

    QString m_program;
    QString m_dataFolder;
    LogForwarder m_log{"the map service's log"};
    QProcess m_process;
    QTimer m_startTimer;
    State m_state = State::Starting;
    ServiceBase m_base;
    QString m_reason;
    QByteArray m_firstLine;
    QByteArray m_logTail;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> m_waiting;
};
