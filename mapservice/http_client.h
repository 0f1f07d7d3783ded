#pragma once

#include <QObject>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

struct HttpRequest {
    // Absolute "http://host[:port]/target..."; the target (everything after the host and
    // port) goes out byte for byte as written, "#" and bytes above 0x7F included.
    std::string url;
    // Exact value of the Host header.
    std::string hostHeader;
    // Empty: no proxy, whatever the environment says.
    std::string proxyHost;
    int proxyPort = 0;
    // Close any connection kept open by earlier requests and open a new one.
    bool freshConnection = false;
    // Empty: the body is kept in memory. Otherwise this file is created (or truncated)
    // before connecting, receives the body as raw bytes and is closed on every path; a
    // link, pipe or anything else but a regular file at that name fails the request.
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

enum class HttpFailure {
    None,
    CreateFile,
    Resolve,
    Connect,
    Timeout,
    Truncated,
    TooLarge,
    Protocol,
    Other
};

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
    // A transfer that stays below this average rate for the low-speed time fails, so a
    // service cannot hold a query by sending a byte now and then.
    static constexpr long kLowSpeedBytesPerSecond = 1024;
    static constexpr std::chrono::seconds kLowSpeedTime{30};
    // Longest request target (path and query) sent; a longer one is refused unsent.
    static constexpr std::size_t kMaxTargetBytes = 64 * 1024;

    explicit HttpClient(QObject* parent = nullptr);
    // Aborts running transfers; no completion runs afterwards.
    ~HttpClient() override;

    // `done` runs exactly once, later, from the event loop (never inside get()); it must not
    // throw, since it is called from Qt's event dispatch.
    void get(const HttpRequest& request, Completion done);

    // Give up when connecting takes longer than `connect`, and when no byte arrives for
    // `idle` once connected. Applies to requests started afterwards.
    void setTimeouts(std::chrono::milliseconds connect, std::chrono::milliseconds idle);
    // How long a transfer may stay below kLowSpeedBytesPerSecond once its request is on
    // its way. Applies to requests started afterwards.
    void setLowSpeedTime(std::chrono::seconds time);
    std::chrono::seconds lowSpeedTime() const;

    // Stops every transfer at once. Neither their completions nor those of transfers that
    // ended and wait to be delivered run.
    void abortAll();

private:
    // The transfers and libcurl's handles, out of sight of the client's users.
    struct Private;
    std::unique_ptr<Private> d;
};
