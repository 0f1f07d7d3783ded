#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// The real mapserver binary on a free loopback port, stopped on destruction.
class MapServerProcess {
public:
    ~MapServerProcess();

    // Starts it with --port 0 and the extra arguments; false (see Output()) when it
    // exits or prints no "listening on" line in time.
    bool start(const QStringList& extraArgs = {});
    quint16 port() const { return m_port; }
    QString base() const { return QString("http://127.0.0.1:%1").arg(m_port); }
    // Standard error so far: the request log. It goes to a file, so a test that
    // reads it late never leaves the service blocked on a full pipe.
    QByteArray log();
    qint64 Pid() const { return m_process.processId(); }
    // Sends SIGTERM and waits for the exit; false when it does not end in time.
    bool terminate(int timeoutMs);
    QProcess& process() { return m_process; }
    QByteArray output() const { return m_output; }

private:
    QTemporaryDir m_logDir;
    QProcess m_process;
    quint16 m_port = 0;
    QByteArray m_output;
};

struct HttpReply {
    int status = 0;
    QByteArray headers;
    QByteArray body;
};

// One GET with exactly the headers the map client sends (no Connection header)
// and any extra header lines, body read by Content-Length; status 0 when the
// exchange fails.
HttpReply httpGet(quint16 port, const QByteArray& target, const QByteArray& extraHeaders = {});

// A header's value in a reply, empty when absent.
QByteArray headerValue(const HttpReply& reply, const QByteArray& name);

// The process's peak resident memory in KiB (VmHWM), -1 when unknown.
long peakResidentKiB(qint64 pid);

// The prepared map the service needs, in the folder it reads by default.
bool mapDataInstalled();
// The fetched files the prepared map is made from.
bool mapSourcesFetched();

// CTest's SKIP_RETURN_CODE for these tests.
constexpr int kSkippedExitCode = 77;

// For a test program of which every case needs the map data, first thing in initTestCase:
// without the data it says what is missing and ends the program with kSkippedExitCode.
void skipProgramWithoutMapData();
