#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

// The real mapserver binary on a free loopback port, stopped on destruction.
class MapServerProcess {
public:
    ~MapServerProcess();

    // Starts it with --port 0 and the extra arguments; false (see Output()) when it
    // exits or prints no "listening on" line in time.
    bool Start(const QStringList& extraArgs = {});
    quint16 Port() const { return m_port; }
    QString Base() const { return QString("http://127.0.0.1:%1").arg(m_port); }
    // Standard error so far: the request log.
    QByteArray Log();
    QByteArray Output() const { return m_output; }

private:
    QProcess m_process;
    quint16 m_port = 0;
    QByteArray m_output;
    QByteArray m_log;
};

struct HttpReply {
    int status = 0;
    QByteArray headers;
    QByteArray body;
};

// One GET with exactly the headers the map client sends (no Connection header),
// body read by Content-Length; status 0 when the exchange fails.
HttpReply HttpGet(quint16 port, const QByteArray& target);

// The data files the service needs, in the folder it reads by default.
bool MapDataInstalled();
