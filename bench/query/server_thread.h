#pragma once

#include "scripted_http_server.h"

#include <QThread>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// A scripted HTTP server with an event loop of its own, so that neither its work nor a
// blocking client on the main thread stalls the other.
class ServerThread {
public:
    using Clock = std::chrono::steady_clock;
    using Script = std::function<void(ScriptedHttpServer&)>;

    explicit ServerThread(const Script& script = {});
    ~ServerThread();

    ServerThread(const ServerThread&) = delete;
    ServerThread& operator=(const ServerThread&) = delete;

    // "http://127.0.0.1:<port>"
    std::string base() const;
    // Runs `change` on the server's thread and waits until it has run.
    void run(const Script& change);

    // When each request arrived, in order of arrival.
    std::vector<Clock::time_point> arrivals() const;
    std::size_t arrivalCount() const;

private:
    QThread m_thread;
    QObject* m_anchor = nullptr;
    std::unique_ptr<ScriptedHttpServer> m_server;
    quint16 m_port = 0;
    mutable std::mutex m_mutex;
    std::vector<Clock::time_point> m_arrivals;
};
