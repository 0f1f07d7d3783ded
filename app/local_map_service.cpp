#include "local_map_service.h"

#include "errors.h"

#include <csignal>
#include <cstdio>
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

QString Text(const QByteArray& bytes)
{
    return QString::fromUtf8(bytes).trimmed();
}

} // namespace

LocalMapService::LocalMapService(QString program, QString dataFolder,
                                 std::chrono::milliseconds startLimit, QObject* parent)
    : QObject(parent), program_(std::move(program)), dataFolder_(std::move(dataFolder))
{
    startTimer_.setSingleShot(true);
    startTimer_.setInterval(startLimit);
    connect(&startTimer_, &QTimer::timeout, this, [this] {
        settle(State::Failed, QStringLiteral("it did not report its address within %1 seconds")
                                  .arg(startTimer_.intervalAsDuration().count() / 1000.0));
        stop();
    });
    connect(&process_, &QProcess::readyReadStandardOutput, this, &LocalMapService::readAddress);
    connect(&process_, &QProcess::readyReadStandardError, this, &LocalMapService::readLog);
    connect(&process_, &QProcess::errorOccurred, this, &LocalMapService::processFailedToStart);
    connect(&process_, &QProcess::finished, this, &LocalMapService::processEnded);
}

LocalMapService::~LocalMapService()
{
    process_.disconnect(this);
    stop();
}

void LocalMapService::start()
{
    process_.setProgram(program_);
    process_.setArguments({QStringLiteral("--listen"), QString::fromLatin1(kLoopback),
                           QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"),
                           dataFolder_});
    process_.setStandardInputFile(QProcess::nullDevice());
    // The service ends with this process even when it is killed outright.
    const pid_t client = getpid();
    process_.setChildProcessModifier([client] {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != client)
            _exit(1);
    });
    startTimer_.start();
    process_.start();
}

ServiceBase LocalMapService::base() const
{
    if (state_ != State::Ready)
        throw Exception(unavailable().toStdString());
    return base_;
}

QString LocalMapService::unavailable() const
{
    switch (state_) {
    case State::Starting:
        return QStringLiteral("The map service is still starting");
    case State::Failed:
        return QStringLiteral("The map service could not be started: ") + reason_;
    case State::Stopped:
        return QStringLiteral("The map service stopped: ") + reason_;
    case State::Ready:
        break;
    }
    return {};
}

void LocalMapService::whenSettled(QObject* context, std::function<void()> then)
{
    if (settled())
        then();
    else
        waiting_.emplace_back(context, std::move(then));
}

void LocalMapService::readAddress()
{
    const QByteArray output = process_.readAllStandardOutput();
    if (state_ != State::Starting)
        return;
    firstLine_ += output;
    const qsizetype end = firstLine_.indexOf('\n');
    if (end < 0 && firstLine_.size() <= kMaxLineBytes)
        return;
    const QByteArray line =
        firstLine_.left(std::min(end < 0 ? firstLine_.size() : end, kMaxLineBytes));
    if (line.startsWith(kAddressLine)) {
        try {
            base_ = ParseServiceBase(std::string("http://") + kLoopback + ":" +
                                     line.mid(sizeof kAddressLine - 1).toStdString());
            settle(State::Ready, {});
            return;
        } catch (const Exception&) {
            // Not a port: reported below like any other line.
        }
    }
    settle(State::Failed,
           QStringLiteral("it printed \"%1\" in place of its address").arg(Text(line)));
    stop();
}

void LocalMapService::readLog()
{
    // Passed on as it comes, so a terminal shows the requests; only the tail is kept.
    const QByteArray log = process_.readAllStandardError();
    std::fwrite(log.constData(), 1, static_cast<size_t>(log.size()), stderr);
    std::fflush(stderr);
    logTail_ += log;
    if (logTail_.size() > kLogTailBytes)
        logTail_.remove(0, logTail_.size() - kLogTailBytes);
}

void LocalMapService::processFailedToStart(QProcess::ProcessError error)
{
    if (error != QProcess::FailedToStart)
        return;
    settle(State::Failed,
           QStringLiteral("cannot run %1 (%2)").arg(program_, process_.errorString()));
}

void LocalMapService::processEnded(int exitCode, QProcess::ExitStatus exitStatus)
{
    readLog();
    const QString reason = endReason(exitCode, exitStatus);
    if (state_ == State::Starting) {
        settle(State::Failed, reason);
    } else if (state_ == State::Ready) {
        state_ = State::Stopped;
        reason_ = reason;
    }
}

QString LocalMapService::endReason(int exitCode, QProcess::ExitStatus exitStatus) const
{
    const QList<QByteArray> lines = logTail_.split('\n');
    for (auto line = lines.rbegin(); line != lines.rend(); ++line)
        if (line->startsWith(kServicePrefix))
            return Text(line->mid(sizeof kServicePrefix - 1));
    if (exitStatus == QProcess::CrashExit)
        return QStringLiteral("it ended abnormally");
    return QStringLiteral("it exited with status %1").arg(exitCode);
}

void LocalMapService::settle(State state, const QString& reason)
{
    if (state_ != State::Starting)
        return;
    startTimer_.stop();
    state_ = state;
    reason_ = reason;
    if (state == State::Ready)
        emit ready();
    else
        emit failed(unavailable());
    // Each waiter runs from the event loop, not inside the process's signal.
    for (auto& [context, then] : std::exchange(waiting_, {}))
        if (context)
            QMetaObject::invokeMethod(context, std::move(then), Qt::QueuedConnection);
}

void LocalMapService::stop()
{
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.terminate();
    if (!process_.waitForFinished(kStopWaitMs)) {
        process_.kill();
        process_.waitForFinished(-1);
    }
}
