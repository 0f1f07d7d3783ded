#pragma once

#include <QProcess>
#include <QString>

#include <chrono>
#include <string>

#include <QStringList>

// A map service as a child process that listens on a free loopback port and reports it
// with a line "listening on 127.0.0.1:PORT" on its standard output.
class ServiceProcess {
public:
    // Starts `binary arguments` and waits for that line. On failure, running() is false and
    // why() says what went wrong.
    ServiceProcess(const QString& binary, const QStringList& arguments,
                   std::chrono::milliseconds startBound);
    ~ServiceProcess();

    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    bool running() const { return m_port != 0; }
    // "http://127.0.0.1:PORT"
    std::string base() const;
    const QString& why() const { return m_why; }

private:
    QProcess m_process;
    int m_port = 0;
    QString m_why;
};
