#pragma once

#include "head_deadlines.h"
#include "http_answer.h"
#include "render_queue.h"
#include "service_metrics.h"
#include "view_request.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <mutex>
#include <string>

struct MHD_Daemon;

namespace mapserver {

// One request as the service sees it.
struct HttpRequest {
    std::string method;
    std::string path;   // decoded, without the query
    std::string client; // the peer's address, or the one a trusted proxy names
    QueryParams params;
    std::string ifNoneMatch;
};

// How to answer: at once, or by drawing a picture of pixels on the render queue.
struct HttpPlan {
    HttpAnswer answer;
    std::function<HttpAnswer()> render; // must not throw
    int64_t pixels = 0;
};

using HttpPlanner = std::function<HttpPlan(const HttpRequest&)>;

// What one client, or all together, may hold of the server.
struct HttpLimits {
    unsigned connections = 512;
    // Connections past which a new one drops the one longest waiting for its head.
    unsigned roomKept = 64;
    unsigned perClientConnections = 32;
    unsigned idleTimeoutSeconds = 5;
    // From a connection's opening or last answer until its whole request head is in.
    std::chrono::milliseconds headDeadline{5000};
    size_t connectionMemory =
        64 * 1024; // request line, headers and any body the service reads: none
    unsigned backlog = 512;
};

// An event-driven HTTP/1.1 server (libmicrohttpd): one thread waits on every
// connection, so slow or idle connections cost memory within the limits, never
// a thread; pictures are drawn on the render queue while the connection waits.
// Logs one line per answered request: time, client, method, target, status,
// bytes, milliseconds from the request line to the answer.
class HttpServer {
public:
    // Listens on a numeric address (or "localhost"); port 0 takes a free one.
    // With a proxy socket, also on that Unix socket path, the only place where
    // X-Real-IP names the client. Error when it cannot listen.
    HttpServer(const std::string& listen, uint16_t port, const HttpLimits& limits,
               HttpPlanner planner, RenderQueue& queue, ServiceMetrics& metrics, std::ostream& log,
               std::string proxySocket);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    uint16_t port() const;

    // Stops accepting at once, lets the pictures being drawn finish and answers
    // in progress go out (up to grace), then closes everything. Requests that
    // come meanwhile on open connections are answered and their connection
    // closed; a picture is refused with 503.
    void stop(std::chrono::milliseconds grace);

private:
    friend struct HttpCallbacks;
    struct Exchange;

    void log(const Exchange& exchange);
    // Counts one of m_inFlight or m_drawing down and wakes stop().
    void settle(size_t& count);

    HttpPlanner m_planner;
    RenderQueue& m_queue;
    ServiceMetrics& m_metrics;
    std::ostream& m_log;
    std::mutex m_logMutex;
    std::string m_proxySocket;
    std::mutex m_stateMutex;
    std::condition_variable m_settled;
    size_t m_inFlight = 0; // exchanges from the request line until done
    size_t m_drawing = 0;  // connections suspended for a picture
    std::atomic<bool> m_stopping{false};
    HeadDeadlines m_heads;
    MHD_Daemon* m_daemon = nullptr;
    MHD_Daemon* m_proxyDaemon = nullptr;
};

} // namespace mapserver
