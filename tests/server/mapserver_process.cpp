#include "mapserver_process.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QTcpSocket>

namespace {

constexpr int kStartTimeoutMs = 60000;
constexpr int kReplyTimeoutMs = 30000;
constexpr int kStopTimeoutMs = 10000;

} // namespace

MapServerProcess::~MapServerProcess()
{
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        if (!process_.waitForFinished(kStopTimeoutMs))
            process_.kill();
        process_.waitForFinished(kStopTimeoutMs);
    }
}

bool MapServerProcess::Start(const QStringList& extraArgs)
{
    process_.start(MAPSERVER_BIN, QStringList{"--port", "0"} + extraArgs);
    const QDeadlineTimer deadline(kStartTimeoutMs);
    while (!output_.contains('\n') && !deadline.hasExpired()) {
        if (!process_.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            break;
        output_ += process_.readAllStandardOutput();
    }
    output_ += process_.readAllStandardOutput();
    log_ += process_.readAllStandardError();
    const QByteArray line = output_.trimmed();
    const QByteArray prefix = "listening on 127.0.0.1:";
    if (!line.startsWith(prefix))
        return false;
    port_ = line.mid(prefix.size()).toUShort();
    return port_ != 0;
}

QByteArray MapServerProcess::Log()
{
    log_ += process_.readAllStandardError();
    return log_;
}

HttpReply HttpGet(quint16 port, const QByteArray& target)
{
    HttpReply reply;
    QTcpSocket socket;
    socket.connectToHost("127.0.0.1", port);
    if (!socket.waitForConnected(kReplyTimeoutMs))
        return reply;
    socket.write("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/html, */*\r\n"
                 "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n\r\n");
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
            if (length < 0)
                return reply;
        }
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

bool MapDataInstalled()
{
    return QFileInfo::exists(MAPSERVER_DATA_DIR "/countries-10m.json") &&
           QFileInfo::exists(MAPSERVER_DATA_DIR "/cities1000.txt");
}
