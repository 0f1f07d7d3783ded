/*
 * Starts a child process and learns from its standard output which loopback port it serves. The
 * constructor blocks until the port line arrives, the child ends or the bound passes, and leaves
 * either a port, from which base() builds the URL, or a reason text. The destructor also ends a
 * child that ran past the bound without reporting.
 */
#include "service_process.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QRegularExpression>

ServiceProcess::ServiceProcess(const QString& binary, const QStringList& arguments,
                               std::chrono::milliseconds startBound)
{
    if (!QFileInfo(binary).isExecutable()) {
        m_why = "no map service executable at " + binary;
        return;
    }
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    // Discarded rather than piped, since nothing here would read it.
    m_process.setStandardErrorFile(QProcess::nullDevice());
    m_process.start(binary, arguments);
    if (!m_process.waitForStarted()) {
        m_why = "the map service did not start: " + m_process.errorString();
        return;
    }
    m_process.closeWriteChannel();
    static const QRegularExpression listening(QStringLiteral("^listening on 127\\.0\\.0\\.1:(\\d+)$"));
    QDeadlineTimer deadline(startBound);
    QString output;
    while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
        // The time left can reach 0 just after the loop's check; the floor of 1 ms keeps the
        // timeout positive.
        m_process.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
        output += QString::fromLocal8Bit(m_process.readAllStandardOutput());
        for (const QString& line : output.split('\n')) {
            const auto match = listening.match(line.trimmed());
            if (match.hasMatch()) {
                m_port = match.captured(1).toInt();
                // Nothing more is read: the pipe goes now, not at some moment of the soak.
                m_process.closeReadChannel(QProcess::StandardOutput);
                return;
            }
        }
    }
    // The exit code means something only once the child has ended, so the state picks the message.
    m_why = m_process.state() == QProcess::Running
               ? QStringLiteral("the map service did not report its port in time")
               : QStringLiteral("the map service stopped (exit code %1)").arg(m_process.exitCode());
}

ServiceProcess::~ServiceProcess()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

std::string ServiceProcess::base() const
{
    return "http://127.0.0.1:" + std::to_string(m_port);
}
