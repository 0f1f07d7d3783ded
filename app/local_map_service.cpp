/*
 * Runs the map service as a child process and turns its output, log and exit into a state that
 * base() and unavailable() report. start() launches it under a time limit; the address line, the
 * timer, a failed launch or an early exit then leads to settle(), where only the first call
 * counts. That call emits the signal and queues the waiters. After Ready, only processEnded()
 * changes the state, to Stopped.
 */
#include "local_map_service.h"

#include "errors.h"
#include "quoted_text.h"

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

// Only this machine may reach the service.
constexpr char kLoopback[] = "127.0.0.1";
constexpr char kAddressLine[] = "listening on 127.0.0.1:";
// The address line is short; anything longer is not the service speaking.
constexpr qsizetype kMaxLineBytes = 1024;
// Enough of the log to hold the service's last complaint.
constexpr qsizetype kLogTailBytes = 4096;
constexpr char kServicePrefix[] = "mapserver: ";
// SIGTERM ends the service at once; this is the grace before SIGKILL.
constexpr int kStopWaitMs = 5000;

// The service's words as a message quotes them: whatever it printed, one short line.
QString text(const QByteArray& bytes)
{
    return QString::fromStdString(quotedText(bytes.trimmed().toStdString()));
}

} // namespace

LocalMapService::LocalMapService(QString program, QString dataFolder,
                                 std::chrono::milliseconds startLimit, QObject* parent)
    : QObject(parent), m_program(std::move(program)), m_dataFolder(std::move(dataFolder))
{
    m_startTimer.setSingleShot(true);
    m_startTimer.setInterval(startLimit);
    connect(&m_startTimer, &QTimer::timeout, this, [this] {
        // Settled before stop(): the exit that stop() brings about reaches processEnded() during
        // the wait and would otherwise be recorded as the reason.
        settle(State::Failed, QStringLiteral("it did not report its address within %1 seconds")
                                  .arg(m_startTimer.intervalAsDuration().count() / 1000.0));
        stop();
    });
    connect(&m_process, &QProcess::readyReadStandardOutput, this, &LocalMapService::readAddress);
    connect(&m_process, &QProcess::readyReadStandardError, this, &LocalMapService::readLog);
    connect(&m_process, &QProcess::errorOccurred, this, &LocalMapService::processFailedToStart);
    connect(&m_process, &QProcess::finished, this, &LocalMapService::processEnded);
}

LocalMapService::~LocalMapService()
{
    // Disconnected first, since stop() waits for the exit and its signals would otherwise call
    // into an object being destroyed.
    m_process.disconnect(this);
    stop();
}

void LocalMapService::start()
{
    m_process.setProgram(m_program);
    m_process.setArguments({QStringLiteral("--listen"), QString::fromLatin1(kLoopback),
                            QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"),
                            m_dataFolder});
    m_process.setStandardInputFile(QProcess::nullDevice());
    // The service ends with this process even when it is killed outright.
    const pid_t client = getpid();
    // Runs in the child between fork and exec, so it keeps to bare system calls.
    m_process.setChildProcessModifier([client] {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the client died before prctl() took effect, no signal will come; the changed parent
        // id reveals that, and the child ends itself.
        if (getppid() != client)
            _exit(1);
    });
    // Started before the process, so a launch that fails at once finds the timer running and
    // settle() stops it.
    m_startTimer.start();
    m_process.start();
}

ServiceBase LocalMapService::base() const
{
    if (m_state != State::Ready)
        throw Error(unavailable().toStdString());
    return m_base;
}

QString LocalMapService::unavailable() const
{
    switch (m_state) {
    case State::Starting:
        return QStringLiteral("The map service is still starting");
    case State::Failed:
        return QStringLiteral("The map service could not be started: ") + m_reason;
    case State::Stopped:
        return QStringLiteral("The map service stopped: ") + m_reason;
    case State::Ready:
        break;
    }
    return {};
}

void LocalMapService::whenSettled(QObject* context, std::function<void()> then)
{
    // Settled includes Failed and Stopped, so a callback has to check isReady() or be ready for
    // base() to throw.
    if (settled())
        then();
    else
        m_waiting.emplace_back(context, std::move(then));
}

void LocalMapService::readAddress()
{
    // Read even after settling, so later output is discarded and does not pile up in the process's
    // buffer.
    const QByteArray output = m_process.readAllStandardOutput();
    if (m_state != State::Starting)
        return;
    m_firstLine += output;
    const qsizetype end = m_firstLine.indexOf('\n');
    // Output may arrive in pieces: a port 8080 split after "80" would be taken for port 80 if the
    // newline were not awaited.
    if (end < 0 && m_firstLine.size() <= kMaxLineBytes)
        return;
    const QByteArray line =
        m_firstLine.left(std::min(end < 0 ? m_firstLine.size() : end, kMaxLineBytes));
    if (line.startsWith(kAddressLine)) {
        try {
            m_base = parseServiceBase(std::string("http://") + kLoopback + ":" +
                                      line.mid(sizeof kAddressLine - 1).toStdString());
            settle(State::Ready, {});
            return;
        } catch (const Error&) {
            // Not a port: reported below like any other line.
        }
    }
    settle(State::Failed,
           QStringLiteral("it printed \"%1\" in place of its address").arg(text(line)));
    stop();
}

void LocalMapService::readLog()
{
    // Passed on as it comes, so a terminal shows the requests; only the tail is kept.
    const QByteArray log = m_process.readAllStandardError();
    m_log.forward(log);
    m_logTail += log;
    if (m_logTail.size() > kLogTailBytes)
        m_logTail.remove(0, m_logTail.size() - kLogTailBytes);
}

void LocalMapService::processFailedToStart(QProcess::ProcessError error)
{
    // Other errors, such as a crash, are left to processEnded(); a process that never started
    // emits no finished signal, so it is settled here.
    if (error != QProcess::FailedToStart)
        return;
    settle(State::Failed,
           QStringLiteral("cannot run %1 (%2)").arg(m_program, m_process.errorString()));
}

void LocalMapService::processEnded(int exitCode, QProcess::ExitStatus exitStatus)
{
    // Takes in any log still unread, because endReason() searches the tail.
    readLog();
    const QString reason = endReason(exitCode, exitStatus);
    // In Failed nothing changes, so the first reason survives the exit that stop() causes.
    if (m_state == State::Starting) {
        settle(State::Failed, reason);
    } else if (m_state == State::Ready) {
        m_state = State::Stopped;
        m_reason = reason;
    }
}

QString LocalMapService::endReason(int exitCode, QProcess::ExitStatus exitStatus) const
{
    const QList<QByteArray> lines = m_logTail.split('\n');
    // Searched from the end, so the latest line with the service's prefix wins over earlier ones.
    for (auto line = lines.rbegin(); line != lines.rend(); ++line)
        if (line->startsWith(kServicePrefix))
            return text(line->mid(sizeof kServicePrefix - 1));
    if (exitStatus == QProcess::CrashExit)
        return QStringLiteral("it ended abnormally");
    return QStringLiteral("it exited with status %1").arg(exitCode);
}

void LocalMapService::settle(State state, const QString& reason)
{
    if (m_state != State::Starting)
        return;
    m_startTimer.stop();
    // State and reason are set before the signals: unavailable() builds the failure text from
    // both, and a slot on ready() may call base().
    m_state = state;
    m_reason = reason;
    if (state == State::Ready)
        emit ready();
    else
        emit failed(unavailable());
    // Each waiter runs from the event loop, not inside the process's signal.
    for (auto& [context, then] : std::exchange(m_waiting, {}))
        if (context)
            QMetaObject::invokeMethod(context, std::move(then), Qt::QueuedConnection);
}

// Blocks the calling thread, for up to 5 seconds after SIGTERM. SIGKILL cannot be caught or
// ignored, so the second wait needs no limit.
void LocalMapService::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(kStopWaitMs)) {
        m_process.kill();
        m_process.waitForFinished(-1);
    }
}
