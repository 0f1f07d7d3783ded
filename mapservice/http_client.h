#pragma once

#include <QObject>

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>

class QTimer;

struct HttpRequest {
    // Absolute "http://host[:port]/target..."; the target is sent exactly as written.
    std::string url;
    // Exact value of the Host header.
    std::string hostHeader;
    // Empty: no proxy, whatever the environment says.
    std::string proxyHost;
    int proxyPort = 0;
    // Close any connection kept open by earlier requests and open a new one.
    bool freshConnection = false;
    // Empty: the body is kept in memory. Otherwise this file is created (or truncated)
    // before connecting, receives the body as raw bytes and is closed on every path.
    std::string bodyFile;
    std::size_t maxBodyBytes = 16 * 1024 * 1024;
};

struct HttpResponse {
    int status = 0;
    // What follows the version on the status line, e.g. "404 Not Found".
    std::string statusText;
    bool hasLocation = false;
    // Raw body bytes; empty when the body went to a file.
    std::string body;
    std::size_t bodyBytes = 0;
};

enum class HttpFailure { None, CreateFile, Resolve, Connect, Timeout, Truncated, TooLarge, Protocol, Other };

struct HttpResult {
    HttpFailure failure = HttpFailure::None;
    // One line for the user when failure != None.
    std::string message;
    // Valid when failure == None.
    HttpResponse response;
};

// HTTP/1.1 GET requests on the GUI thread without ever blocking it: the transfers are
// driven by the event loop, and each completion is delivered from the event loop too.
class HttpClient : public QObject {
    Q_OBJECT

public:
    using Completion = std::function<void(HttpResult)>;

    static constexpr std::chrono::seconds kConnectTimeout{15};
    static constexpr std::chrono::seconds kIdleTimeout{30};

    explicit HttpClient(QObject* parent = nullptr);
    // Aborts running transfers; no completion runs afterwards.
    ~HttpClient() override;

    // `done` runs exactly once, later, from the event loop (never inside get()); it must not
    // throw, since it is called from Qt's event dispatch.
    void get(const HttpRequest& request, Completion done);

    // Give up when connecting takes longer than `connect`, and when no byte arrives for
    // `idle` once connected. Applies to requests started afterwards.
    void setTimeouts(std::chrono::milliseconds connect, std::chrono::milliseconds idle);

private:
    struct Transfer;
    struct Watch;

    void createMulti();
    void destroyMulti();
    void deliver(Completion done, HttpResult result);
    void drive(curl_socket_t socket, int events);
    void collectFinished();
    void finish(CURL* easy, CURLcode code);
    void abandon(CURL* easy, HttpResult result);
    void watchSocket(curl_socket_t socket, int what);

    static int onSocket(CURL* easy, curl_socket_t socket, int what, void* client, void* socketData);
    static int onTimer(CURLM* multi, long timeoutMs, void* client);

    CURLM* m_multi = nullptr;
    QTimer* m_curlTimer = nullptr;
    std::map<curl_socket_t, std::unique_ptr<Watch>> m_watches;
    std::map<CURL*, std::unique_ptr<Transfer>> m_transfers;
    std::chrono::milliseconds m_connectTimeout = kConnectTimeout;
    std::chrono::milliseconds m_idleTimeout = kIdleTimeout;
};
