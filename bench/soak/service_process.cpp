#include "service_process.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QRegularExpression>

ServiceProcess::ServiceProcess(const QString& binary, const QStringList& arguments,
                               std::chrono::milliseconds startBound, const QString& logPath)
{
    if (!QFileInfo(binary).isExecutable()) {
        why_ = "no map service executable at " + binary;
        return;
    }
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.setStandardErrorFile(logPath);
    process_.start(binary, arguments);
    if (!process_.waitForStarted()) {
        why_ = "the map service did not start: " + process_.errorString();
        return;
    }
    process_.closeWriteChannel();
    static const QRegularExpression listening(QStringLiteral("^listening on 127\\.0\\.0\\.1:(\\d+)$"));
    QDeadlineTimer deadline(startBound);
    QString output;
    while (!deadline.hasExpired() && process_.state() == QProcess::Running) {
        process_.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
        output += QString::fromLocal8Bit(process_.readAllStandardOutput());
        for (const QString& line : output.split('\n')) {
            const auto match = listening.match(line.trimmed());
            if (match.hasMatch()) {
                port_ = match.captured(1).toInt();
                // Nothing more is read: the pipe goes now, not at some moment of the soak.
                process_.closeReadChannel(QProcess::StandardOutput);
                return;
            }
        }
    }
    why_ = process_.state() == QProcess::Running
               ? QStringLiteral("the map service did not report its port in time")
               : QStringLiteral("the map service stopped (exit code %1)").arg(process_.exitCode());
}

ServiceProcess::~ServiceProcess()
{
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.terminate();
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

std::string ServiceProcess::base() const
{
    return "http://127.0.0.1:" + std::to_string(port_);
}
