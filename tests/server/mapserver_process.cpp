/*
 * Runs the map server as a child process for tests and speaks HTTP to it over loopback. The start
 * method must succeed before a test has a port to pass to httpGet, which opens a new blocking
 * connection for each call and returns a reply that headerValue can search. The remaining helpers
 * read the child's peak memory and check for map data on disk.
 */
#include "mapserver_process.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QTcpSocket>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kStartTimeoutMs = 60000;
constexpr int kReplyTimeoutMs = 30000;
constexpr int kStopTimeoutMs = 10000;

} // namespace

// Asks politely first and kills only after the time-out. The second wait lets a killed child be
// collected before m_process is destroyed.
MapServerProcess::~MapServerProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(kStopTimeoutMs))
            m_process.kill();
        m_process.waitForFinished(kStopTimeoutMs);
    }
}

bool MapServerProcess::start(const QStringList& extraArgs)
{
    // Must be set before the start. A file, unlike an unread pipe, cannot fill up and block the
    // server, and log() can read it at any time.
    m_process.setStandardErrorFile(m_logDir.filePath("stderr.log"));
    // Port 0 lets the system pick a free port, so servers running side by side do not collide.
    m_process.start(MAPSERVER_BIN, QStringList{"--port", "0"} + extraArgs);
    const QDeadlineTimer deadline(kStartTimeoutMs);
    // The line can arrive in pieces; parsing before its newline could turn port 45678 into 4567.
    while (!m_output.contains('\n') && !deadline.hasExpired()) {
        if (!m_process.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            break;
        m_output += m_process.readAllStandardOutput();
    }
    m_output += m_process.readAllStandardOutput();
    const QByteArray line = m_output.trimmed();
    const QByteArray prefix = "listening on 127.0.0.1:";
    if (!line.startsWith(prefix))
        return false;
    // toUShort gives 0 for anything but a plain number up to 65535, including a port followed by
    // further output.
    m_port = line.mid(prefix.size()).toUShort();
    return m_port != 0;
}

QByteArray MapServerProcess::log()
{
    QFile log(m_logDir.filePath("stderr.log"));
    return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
}

bool MapServerProcess::terminate(int timeoutMs)
{
    m_process.terminate();
    return m_process.waitForFinished(timeoutMs);
}

// Matches names in any case but returns the value's case unchanged; trimming also drops the
// carriage return left by splitting at newlines. The first match wins, and a missing header gives
// an empty result.
QByteArray headerValue(const HttpReply& reply, const QByteArray& name)
{
    const QByteArray prefix = name.toLower() + ":";
    for (const QByteArray& line : reply.headers.split('\n'))
        if (line.toLower().startsWith(prefix))
            return line.mid(prefix.size()).trimmed();
    return {};
}

long peakResidentKiB(qint64 pid)
{
    QFile status(QString("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // A line such as "VmHWM:   20480 kB" yields 20480.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').front().toLong();
    return -1;
}

HttpReply httpGet(quint16 port, const QByteArray& target, const QByteArray& extraHeaders)
{
    HttpReply reply;
    QTcpSocket socket;
    socket.connectToHost("127.0.0.1", port);
    if (!socket.waitForConnected(kReplyTimeoutMs))
        return reply;
    // Each extra header must bring its own line end, because the final one here forms the blank
    // line that closes the request.
    socket.write("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/html, */*\r\n"
                 "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n" + extraHeaders + "\r\n");
    QByteArray data;
    const QDeadlineTimer deadline(kReplyTimeoutMs);
    qsizetype headerEnd = -1;
    qsizetype length = -1;
    while (!deadline.hasExpired()) {
        if (headerEnd < 0 && (headerEnd = data.indexOf("\r\n\r\n")) >= 0) {
            reply.headers = data.left(headerEnd);
            for (const QByteArray& line : reply.headers.split('\n'))
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            // Without a length the end of the body cannot be told on a kept-alive connection, so
            // this returns with headers but no status set.
            if (length < 0)
                return reply;
        }
        // With headerEnd at 100 and a length of 50, the reply is complete at 154 bytes: the
        // blank-line marker takes 4.
        if (headerEnd >= 0 && data.size() - headerEnd - 4 >= length)
            break;
        if (!socket.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            return reply;
        data += socket.readAll();
    }
    if (headerEnd < 0)
        return reply;
    reply.body = data.mid(headerEnd + 4, length);
    const QList<QByteArray> statusLine = reply.headers.left(reply.headers.indexOf("\r\n")).split(' ');
    if (statusLine.size() >= 2 && statusLine[0] == "HTTP/1.1")
        reply.status = statusLine[1].toInt();
    return reply;
}

bool mapDataInstalled()
{
    return QFileInfo::exists(MAPSERVER_DATA_DIR "/world.mapdata");
}

bool mapSourcesFetched()
{
    return QFileInfo::exists(MAP_SOURCE_DATA_DIR "/countries-10m.json") &&
           QFileInfo::exists(MAP_SOURCE_DATA_DIR "/water-50m.json") &&
           QFileInfo::exists(MAP_SOURCE_DATA_DIR "/cities1000.txt");
}

void skipProgramWithoutMapData()
{
    if (mapDataInstalled())
        return;
    std::printf("SKIP: the prepared map is not in %s: run scripts/fetch-map-data.sh and build again\n",
                MAPSERVER_DATA_DIR);
    // _Exit need not flush stdio and runs no destructors, so the message is pushed out here, and a
    // server already started would not be stopped.
    std::fflush(stdout);
    // A QSKIP in initTestCase ends the program with 0, which CTest reports as passed. _Exit,
    // not exit: QTest's watchdog thread is still running and must not race static destructors.
    std::_Exit(kSkippedExitCode);
}
