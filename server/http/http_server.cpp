#include "http_server.h"

#include "answer_or_explain.h"
#include "errors.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <microhttpd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <ostream>
#include <string_view>

namespace mapserver {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBadRequest = 400;
constexpr int kServiceUnavailable = 503;
constexpr const char* kRetryAfterSeconds = "1";
constexpr const char* kBusyReason = "the map service is busy: try again in a moment";
constexpr const char* kRealIpHeader = "X-Real-IP";
// The library decodes the address into C strings, so a NUL would end a value
// early without a word: "lat=47%00junk" would read as 47.
constexpr std::string_view kEncodedNul = "%00";

// An answer's body with the picture's place in the render queue: both go when
// the library has sent the body.
struct Payload {
    std::string body;
    std::unique_ptr<RenderQueue::Admission> admission;
};

void freePayload(void* cls)
{
    delete static_cast<Payload*>(cls);
}

std::string addressText(const sockaddr* address)
{
    char text[INET6_ADDRSTRLEN] = "?";
    if (address && address->sa_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text,
                  sizeof text);
    else if (address && address->sa_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text,
                  sizeof text);
    return text;
}

std::string utcNow()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(ms));
    return text;
}

HttpAnswer refusal(int status, const char* reason)
{
    HttpAnswer a;
    a.status = status;
    a.contentType = kTextType;
    a.body = std::string(reason) + "\n";
    return a;
}

HttpAnswer busy(const char* reason)
{
    HttpAnswer a = refusal(kServiceUnavailable, reason);
    a.headers.emplace_back("Retry-After", kRetryAfterSeconds);
    return a;
}

// A listening Unix socket at path that only its owner may connect to.
int proxyListeningSocket(const std::string& path, unsigned backlog)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        throw Error("cannot listen on " + path + ": the path is too long for a socket");
    path.copy(address.sun_path, path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw Error("cannot listen on " + path + ": " + std::strerror(errno));
    // Made private before it exists, so no one else can connect in between.
    const mode_t before = ::umask(S_IRWXG | S_IRWXO);
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    const int error = errno;
    ::umask(before);
    if (!bound || ::listen(fd, static_cast<int>(backlog)) != 0) {
        const std::string reason = std::strerror(bound ? errno : error);
        ::close(fd);
        throw Error("cannot listen on " + path + ": " + reason);
    }
    return fd;
}

} // namespace

struct HttpServer::Exchange {
    Clock::time_point start = Clock::now();
    std::string target; // as sent
    std::string method;
    std::string client;
    bool viaProxy = false; // client named by the proxy in X-Real-IP
    bool headIn = false;
    bool headersRead = false;
    bool drawing = false;
    bool drawn = false;
    HttpAnswer answer;
    std::unique_ptr<RenderQueue::Admission> admission;
    int status = 0;
    size_t bytes = 0;
    std::string failure;
};

struct HttpCallbacks {
    // Called once the request line is in: the exchange starts here, so a
    // request that waited for a thread is seen waiting.
    static void* requestLine(void* cls, const char* uri, MHD_Connection*)
    {
        auto* server = static_cast<HttpServer*>(cls);
        {
            const std::lock_guard lock(server->m_stateMutex);
            ++server->m_inFlight;
        }
        auto* exchange = new HttpServer::Exchange;
        exchange->target = uri ? uri : "";
        return exchange;
    }

    static void connection(void* cls, MHD_Connection* connection, void** socketContext,
                           MHD_ConnectionNotificationCode code)
    {
        auto* server = static_cast<HttpServer*>(cls);
        if (code == MHD_CONNECTION_NOTIFY_STARTED)
            *socketContext = server->m_heads.opened(
                MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD)->connect_fd);
        else
            server->m_heads.closed(static_cast<HeadDeadlines::Watch*>(*socketContext));
    }

    static HeadDeadlines::Watch* watchOf(MHD_Connection* connection)
    {
        return static_cast<HeadDeadlines::Watch*>(
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT)
                ->socket_context);
    }

    static MHD_Result request(void* cls, MHD_Connection* connection, const char* url,
                              const char* method, const char*, const char*, size_t*, void** state)
    {
        auto* server = static_cast<HttpServer*>(cls);
        auto* exchange = static_cast<HttpServer::Exchange*>(*state);
        if (!exchange->headIn) {
            exchange->headIn = true;
            server->m_heads.headIn(watchOf(connection));
        }
        // An answer given while the headers are all that was read ends the
        // connection; a bodiless GET waits one round so the connection can stay
        // open, anything else is answered at once, before any body is read.
        const bool bodiless =
            (std::strcmp(method, "GET") == 0 || std::strcmp(method, "HEAD") == 0) &&
            !MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Content-Length") &&
            !MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Transfer-Encoding");
        if (bodiless && !exchange->headersRead) {
            exchange->headersRead = true;
            return MHD_YES;
        }
        if (exchange->drawn)
            return send(*server, connection, *exchange, std::move(exchange->answer),
                        std::move(exchange->admission));
        if (exchange->drawing)
            return MHD_YES;

        HttpRequest request;
        request.method = exchange->method = method;
        request.path = url;
        request.client = exchange->client = Client(*server, connection, *exchange);
        if (exchange->target.find(kEncodedNul) != std::string::npos)
            return send(*server, connection, *exchange,
                        refusal(kBadRequest, "the address holds %00, a NUL byte"), nullptr);
        MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, &addParam, &request.params);
        if (const char* tags =
                MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "If-None-Match"))
            request.ifNoneMatch = tags;

        HttpPlan plan = server->m_planner(request);
        if (!plan.render)
            return send(*server, connection, *exchange, std::move(plan.answer), nullptr);
        {
            // Checked and counted together, so stop() never misses a picture it must wait for.
            const std::lock_guard lock(server->m_stateMutex);
            if (server->m_stopping)
                return send(*server, connection, *exchange,
                            busy("the map service is stopping: try again in a moment"), nullptr);
            exchange->admission = server->m_queue.tryAdmit(exchange->client, plan.pixels);
            if (!exchange->admission)
                return send(*server, connection, *exchange, busy(kBusyReason), nullptr);
            ++server->m_drawing;
        }
        exchange->drawing = true;
        MHD_suspend_connection(connection);
        const auto answerWith = [server, connection, exchange](HttpAnswer answer) {
            exchange->answer = std::move(answer);
            exchange->drawn = true;
            MHD_resume_connection(connection);
            server->settle(server->m_drawing);
        };
        server->m_queue.run(
            *exchange->admission,
            [answerWith, render = std::move(plan.render)] { answerWith(render()); },
            // Pushed out to make room for a client with fewer pictures waiting.
            [answerWith] { answerWith(busy(kBusyReason)); });
        return MHD_YES;
    }

    static void completed(void* cls, MHD_Connection* connection, void** state,
                          MHD_RequestTerminationCode)
    {
        auto* server = static_cast<HttpServer*>(cls);
        std::unique_ptr<HttpServer::Exchange> exchange(static_cast<HttpServer::Exchange*>(*state));
        *state = nullptr;
        if (!exchange)
            return;
        server->m_heads.answered(watchOf(connection));
        // The library answers a head it cannot hold (431) by itself.
        if (exchange->status == 0)
            if (const MHD_ConnectionInfo* info =
                    MHD_get_connection_info(connection, MHD_CONNECTION_INFO_HTTP_STATUS)) {
                exchange->status = static_cast<int>(info->http_status);
                exchange->client = Client(*server, connection, *exchange);
            }
        if (exchange->status != 0)
            server->log(*exchange);
        server->settle(server->m_inFlight);
    }

    static MHD_Result addParam(void* cls, MHD_ValueKind, const char* key, const char* value)
    {
        static_cast<QueryParams*>(cls)->emplace(key, value ? value : "");
        return MHD_YES;
    }

    // The peer's address, or on the proxy's socket the client it names (or "-").
    static std::string Client(const HttpServer& server, MHD_Connection* connection,
                              HttpServer::Exchange& exchange)
    {
        const MHD_ConnectionInfo* daemon =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_DAEMON);
        exchange.viaProxy = daemon && daemon->daemon == server.m_proxyDaemon;
        if (exchange.viaProxy) {
            const char* real =
                MHD_lookup_connection_value(connection, MHD_HEADER_KIND, kRealIpHeader);
            return real && *real ? oneLine(real) : "-";
        }
        const MHD_ConnectionInfo* info =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
        return addressText(info ? info->client_addr : nullptr);
    }

    static MHD_Result send(const HttpServer& server, MHD_Connection* connection,
                           HttpServer::Exchange& exchange, HttpAnswer answer,
                           std::unique_ptr<RenderQueue::Admission> admission)
    {
        exchange.status = answer.status;
        exchange.bytes = answer.body.size();
        exchange.failure = answer.failure;
        auto* payload = new Payload{std::move(answer.body), std::move(admission)};
        MHD_Response* response = MHD_create_response_from_buffer_with_free_callback_cls(
            payload->body.size(), payload->body.data(), &freePayload, payload);
        if (!response) {
            delete payload;
            return MHD_NO;
        }
        if (!answer.contentType.empty())
            MHD_add_response_header(response, "Content-Type", answer.contentType.c_str());
        for (const auto& [name, value] : answer.headers)
            MHD_add_response_header(response, name.c_str(), value.c_str());
        // A kept-alive connection would hold the stop up with its next request.
        if (server.m_stopping)
            MHD_add_response_header(response, "Connection", "close");
        const MHD_Result queued =
            MHD_queue_response(connection, static_cast<unsigned>(answer.status), response);
        MHD_destroy_response(response);
        return queued;
    }
};

HttpServer::HttpServer(const std::string& listen, uint16_t port, const HttpLimits& limits,
                       HttpPlanner planner, RenderQueue& queue, ServiceMetrics& metrics,
                       std::ostream& log, std::string proxySocket)
    : m_planner(std::move(planner)), m_queue(queue), m_metrics(metrics), m_log(log),
      m_proxySocket(std::move(proxySocket)),
      m_heads(limits.headDeadline, limits.connections - limits.roomKept,
              [&metrics] { metrics.recordDroppedHead(); })
{
    const std::string host = listen == "localhost" ? "127.0.0.1" : listen;
    sockaddr_in v4{};
    sockaddr_in6 v6{};
    const sockaddr* address = nullptr;
    unsigned flags = MHD_USE_AUTO_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME;
    if (inet_pton(AF_INET, host.c_str(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        v4.sin_port = htons(port);
        address = reinterpret_cast<const sockaddr*>(&v4);
    } else if (inet_pton(AF_INET6, host.c_str(), &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(port);
        address = reinterpret_cast<const sockaddr*>(&v6);
        flags |= MHD_USE_IPv6;
    } else {
        throw Error("cannot listen on " + listen + ": not a numeric address");
    }
    MHD_OptionItem options[] = {
        {MHD_OPTION_CONNECTION_LIMIT, limits.connections, nullptr},
        {MHD_OPTION_PER_IP_CONNECTION_LIMIT, limits.perClientConnections, nullptr},
        {MHD_OPTION_CONNECTION_TIMEOUT, limits.idleTimeoutSeconds, nullptr},
        {MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<intptr_t>(limits.connectionMemory),
         nullptr},
        {MHD_OPTION_LISTEN_BACKLOG_SIZE, limits.backlog, nullptr},
        {MHD_OPTION_URI_LOG_CALLBACK, reinterpret_cast<intptr_t>(&HttpCallbacks::requestLine),
         this},
        {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&HttpCallbacks::completed), this},
        {MHD_OPTION_NOTIFY_CONNECTION, reinterpret_cast<intptr_t>(&HttpCallbacks::connection),
         this},
        {MHD_OPTION_END, 0, nullptr}};
    m_daemon =
        MHD_start_daemon(flags, port, nullptr, nullptr, &HttpCallbacks::request, this,
                         MHD_OPTION_SOCK_ADDR, address, MHD_OPTION_ARRAY, options, MHD_OPTION_END);
    if (!m_daemon)
        throw Error("cannot listen on " + listen + ":" + std::to_string(port));
    if (m_proxySocket.empty())
        return;
    // Only the proxy can reach this socket (its file is the owner's alone), so
    // only here is X-Real-IP believed.
    const int proxyListener = proxyListeningSocket(m_proxySocket, limits.backlog);
    m_proxyDaemon = MHD_start_daemon((flags & ~MHD_USE_IPv6), 0, nullptr, nullptr,
                                     &HttpCallbacks::request, this, MHD_OPTION_LISTEN_SOCKET,
                                     proxyListener, MHD_OPTION_ARRAY, options, MHD_OPTION_END);
    if (!m_proxyDaemon) {
        ::close(proxyListener);
        MHD_stop_daemon(m_daemon);
        throw Error("cannot listen on " + m_proxySocket);
    }
}

HttpServer::~HttpServer()
{
    for (MHD_Daemon* daemon : {m_daemon, m_proxyDaemon})
        if (daemon)
            MHD_stop_daemon(daemon);
    if (m_proxyDaemon)
        ::unlink(m_proxySocket.c_str());
}

uint16_t HttpServer::port() const
{
    const MHD_DaemonInfo* info = MHD_get_daemon_info(m_daemon, MHD_DAEMON_INFO_BIND_PORT);
    return info ? info->port : 0;
}

void HttpServer::stop(std::chrono::milliseconds grace)
{
    std::unique_lock lock(m_stateMutex);
    m_stopping = true;
    // Closed at once: a new connection is refused rather than left in the backlog.
    for (MHD_Daemon* daemon : {m_daemon, m_proxyDaemon})
        if (daemon)
            if (const int listening = MHD_quiesce_daemon(daemon); listening >= 0)
                ::close(listening);
    // A suspended connection must be resumed before the library stops: every
    // picture admitted is drawn, and the answers on their way get the grace time.
    // Idle kept-alive connections hold nothing up; stopping the library closes them.
    m_settled.wait(lock, [this] { return m_drawing == 0; });
    m_settled.wait_until(lock, Clock::now() + grace, [this] { return m_inFlight == 0; });
    lock.unlock();
    for (MHD_Daemon** daemon : {&m_daemon, &m_proxyDaemon})
        if (*daemon) {
            MHD_stop_daemon(*daemon);
            *daemon = nullptr;
        }
}

void HttpServer::settle(size_t& count)
{
    {
        const std::lock_guard lock(m_stateMutex);
        --count;
    }
    m_settled.notify_all();
}

void HttpServer::log(const Exchange& e)
{
    const double seconds = std::chrono::duration<double>(Clock::now() - e.start).count();
    m_metrics.record(e.status, seconds);
    char timing[32];
    std::snprintf(timing, sizeof timing, "%.1f ms", seconds * 1000);
    // A head the library refused never reached the service, which saw no method.
    const std::string method = e.method.empty() ? "-" : e.method;
    std::string line = utcNow() + " " + e.client + (e.viaProxy ? "@proxy" : "") + " " + method +
                       " " + oneLine(e.target) + " " + std::to_string(e.status) + " " +
                       std::to_string(e.bytes) + " B " + timing;
    if (!e.failure.empty())
        line += " failed: " + e.failure;
    const std::lock_guard lock(m_logMutex);
    m_log << line << "\n" << std::flush;
}

} // namespace mapserver
