#pragma once

#include <QObject>

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QTcpServer;

// One canned answer of the scripted server to one request.
struct ScriptedResponse {
    enum class Kind {
        Send,    // send `bytes`, then close or keep the connection
        Reset,   // send the first `resetAfter` bytes, then reset the connection (RST)
        Silent,  // never answer; the connection stays open
        Trickle, // send `bytes` in pieces of `chunkBytes`, one every `interval`, then close or keep
        Stream,  // send `bytes`, then `unit` `repeat` times as the peer reads, then `tail`
    };

    Kind kind = Kind::Send;
    std::string bytes;
    bool keepAlive = false;
    std::size_t resetAfter = 0;
    std::size_t chunkBytes = 1;
    std::chrono::milliseconds interval{0};
    std::string unit;
    std::size_t repeat = 0;
    std::string tail;

    static ScriptedResponse send(std::string bytes, bool keepAlive = false);
    static ScriptedResponse resetAfterBytes(std::string bytes, std::size_t count);
    static ScriptedResponse silent();
    static ScriptedResponse trickle(std::string bytes, std::size_t chunkBytes,
                                    std::chrono::milliseconds interval, bool keepAlive = false);
    // Huge or endless answers without holding them in memory: only a little is queued at a
    // time, more as the peer reads. Stops early when the peer closes the connection.
    static ScriptedResponse stream(std::string head, std::string unit, std::size_t repeat,
                                   std::string tail = {}, bool keepAlive = false);
    // A normal "200 OK" with Content-Type and Content-Length, then the connection is closed.
    static ScriptedResponse ok(std::string_view body, std::string_view contentType = "text/html");
};

// "HTTP/1.1 <status>\r\n" + extraHeaders + "Content-Length: <n>\r\n\r\n" + body;
// each line of extraHeaders ends in "\r\n".
std::string httpResponseBytes(std::string_view status, std::string_view body,
                              std::string_view extraHeaders = {});

struct RecordedRequest {
    // Exactly as received, up to and including the empty line.
    std::string raw;
    // Index (from 0) of the accepted connection it arrived on.
    int connection = 0;

    std::string requestLine() const;
    // As written on the request line: absolute form when the server acts as a proxy.
    std::string target() const;
    // The target without scheme, authority and query.
    std::string path() const;
};

// An HTTP server on 127.0.0.1 or ::1 (ephemeral port) living in the event loop of the thread
// that creates it. It records every request and answers from a script: first the queue, in
// order; when the queue is empty, the route for the request's path; otherwise
// "404 Not Found". Pointed at as a proxy, it records the absolute-form requests.
class ScriptedHttpServer : public QObject {
    Q_OBJECT

public:
    enum class Loopback { IPv4, IPv6 };

    // Throws std::runtime_error when it cannot listen.
    explicit ScriptedHttpServer(Loopback loopback = Loopback::IPv4, QObject* parent = nullptr);
    ~ScriptedHttpServer() override;

    // Whether this machine has an IPv6 loopback address to listen on.
    static bool ipv6LoopbackAvailable();

    quint16 port() const;
    // "127.0.0.1:<port>" or "[::1]:<port>"
    std::string authority() const;
    // "http://" + authority() + target
    std::string url(std::string_view target = "/") const;

    // Connections to the port are refused until listenAgain(), which takes the same port
    // again (std::runtime_error when it cannot).
    void stopListening();
    void listenAgain();

    void enqueue(ScriptedResponse response);
    void route(const std::string& path, ScriptedResponse response);

    const std::vector<RecordedRequest>& requests() const { return m_requests; }
    int connectionCount() const { return static_cast<int>(m_connections.size()); }
    // True once the client closed (or reset) that connection.
    bool closedByPeer(int connection) const;

signals:
    void requestReceived(int index);

private:
    struct Connection;

    void accept();
    void readFrom(int connection);
    void answer(int connection, const ScriptedResponse& response);
    void trickleNext(int connection, std::shared_ptr<ScriptedResponse> response, std::size_t sent);
    void pumpStream(int connection);
    void finishSending(int connection, bool keepAlive);
    ScriptedResponse nextResponse(const RecordedRequest& request);

    QTcpServer* m_listener = nullptr;
    Loopback m_loopback;
    quint16 m_port = 0;
    std::vector<std::unique_ptr<Connection>> m_connections;
    std::vector<RecordedRequest> m_requests;
    std::deque<ScriptedResponse> m_queue;
    std::map<std::string, ScriptedResponse> m_routes;
};
