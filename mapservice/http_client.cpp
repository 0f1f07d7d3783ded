/*
 * Runs HTTP GET requests through libcurl's multi interface, driven by the Qt event loop instead of
 * a thread of its own. get() checks the request, fills a Transfer and adds its handle to the multi
 * handle. libcurl then reports through onSocket() and onTimer() what it waits for, and the
 * notifiers and the timer lead back into drive(). A finished transfer passes through finish() and
 * abandon(), which destroys the Transfer before deliver() queues the completion. The maps of
 * transfers and watches are shared by all these steps without a lock, so everything must run on
 * the client's thread.
 */
#include "http_client.h"

#include "body_file.h"
#include "errors.h"
#include "host_name.h"
#include "quoted_text.h"

#include <curl/curl.h>

#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <string_view>
#include <unistd.h>

namespace {

constexpr const char* kAccept = "Accept: text/html, */*";
constexpr const char* kUserAgent = "User-Agent: Mozilla/3.0 (compatible; Indy Library)";
// An empty value makes libcurl drop the header it would add for a proxy.
constexpr const char* kNoProxyConnection = "Proxy-Connection:";
constexpr int kMaxPort = 65535;
constexpr std::string_view kScheme = "http://";

// The static makes later calls cost nothing once setup has succeeded. If the lambda throws, the
// static stays uninitialised, so the next client tries again and gets the error too.
void initCurlOnce()
{
    static const bool ready = [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            throw Error("The HTTP library could not be initialised");
        // Host lookups must not stall the GUI thread.
        if (!(curl_version_info(CURLVERSION_NOW)->features & CURL_VERSION_ASYNCHDNS))
            throw Error("The HTTP library cannot look up host names in the background");
        return true;
    }();
    (void)ready;
}

// The proxy as libcurl takes it. A name's final "." only marks it as complete; the system
// resolver would not find "localhost." in the hosts file, and libcurl answers "localhost"
// itself.
std::string proxyAddress(std::string_view host)
{
    if (!isBracketedIpv6(host) && host.ends_with('.'))
        host.remove_suffix(1);
    return "http://" + std::string(host);
}

bool hasLineBreakOrNul(std::string_view text)
{
    // The explicit length 3 keeps the NUL in the set; taken as a plain C string, the set would end
    // before it.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Bytes that would end or split the request line.
bool hasBlankOrControl(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char c) {
        // Where char is signed, a byte such as 0xC3 would be negative and pass for a control
        // character. As unsigned it is 195, so UTF-8 text in a target is accepted.
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7F;
    });
}

// An absolute address cut into "http://host[:port]" and the request target that follows.
// libcurl is given only the origin and the target apart: parsing the whole address, it
// would percent-encode high bytes in the path and drop everything from a "#".
struct SplitAddress {
    std::string origin;
    std::string target;
};

std::optional<SplitAddress> splitAddress(std::string_view url)
{
    if (!url.starts_with(kScheme))
        return std::nullopt;
    const std::string_view rest = url.substr(kScheme.size());
    // With no delimiter find_first_of() returns npos, which min() turns into the full length: the
    // whole rest is then the host and the target becomes "/".
    const std::size_t end = std::min(rest.find_first_of("/?#"), rest.size());
    if (end == 0)
        return std::nullopt;
    SplitAddress split{std::string(url.substr(0, kScheme.size() + end)),
                       std::string(rest.substr(end))};
    if (!split.target.starts_with('/'))
        split.target.insert(0, 1, '/');
    return split;
}

std::string_view trimLineEnd(std::string_view line)
{
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    return line;
}

// Compares the name without regard to case, since header names may come in any. Setting bit 0x20
// turns "L" into "l", and the four-iterator form of equal() also demands the same length, so
// "Location-X" does not match.
bool isLocationHeader(std::string_view line)
{
    const auto colon = line.find(':');
    if (colon == std::string_view::npos)
        return false;
    std::string_view name = line.substr(0, colon);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
        name.remove_suffix(1);
    constexpr std::string_view kLocation = "location";
    return std::equal(name.begin(), name.end(), kLocation.begin(), kLocation.end(),
                      [](char a, char b) { return (a | 0x20) == b; });
}

// Line breaks become blanks first, so the loop that drops trailing blanks removes final line
// breaks as well.
std::string oneLine(std::string text)
{
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

// 1500 ms reads "1500 ms", 1000 ms "1 second" and 60000 ms "60 seconds": seconds are used only
// where nothing is lost by it.
std::string describeDuration(std::chrono::milliseconds duration)
{
    const auto ms = duration.count();
    if (ms % 1000 != 0)
        return std::to_string(ms) + " ms";
    const auto seconds = ms / 1000;
    return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

// "host port N" of the peer the client talks to: the proxy when there is one.
std::string describePeer(const HttpRequest& request, const std::string& origin)
{
    if (!request.proxyHost.empty())
        return request.proxyHost + " port " + std::to_string(request.proxyPort);
    CURLU* url = curl_url();
    std::string peer = origin;
    char* host = nullptr;
    char* port = nullptr;
    if (url && curl_url_set(url, CURLUPART_URL, origin.c_str(), 0) == CURLUE_OK &&
        curl_url_get(url, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(url, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK)
        peer = std::string(host) + " port " + port;
    // These calls accept null, so a failure at any step above needs no branch of its own.
    curl_free(host);
    curl_free(port);
    curl_url_cleanup(url);
    return peer;
}

// The two notifiers of one socket. They are made and dropped together, while watchSocket()
// switches them on and off separately.
struct Watch {
    std::unique_ptr<QSocketNotifier, void (*)(QSocketNotifier*)> read{nullptr, release};
    std::unique_ptr<QSocketNotifier, void (*)(QSocketNotifier*)> write{nullptr, release};

    // The notifier may be the one whose signal is being handled right now.
    static void release(QSocketNotifier* notifier)
    {
        // Deletion waits for the event loop, but the socket may be closed or its number reused
        // before that, so the notifier must fall silent at once.
        notifier->setEnabled(false);
        notifier->deleteLater();
    }
};

// Everything one request needs from get() until its result is queued. libcurl holds raw pointers
// to this object and to its error buffer, so it must neither move nor be copied, and its handle
// must leave the multi handle before it is destroyed.
struct Transfer {
    CURL* easy = nullptr;
    HttpClient::Completion done;
    HttpResponse response;
    std::string url;
    std::string peer;
    std::string bodyFile;
    // Stays -1 when no body file was asked for; onBody() then collects the body in memory.
    int fd = -1;
    std::size_t maxBodyBytes = 0;
    // headersSeen and requestStarted let failure() tell how far the exchange got, because libcurl
    // uses the same code for quite different stages.
    bool headersSeen = false;
    bool requestStarted = false;
    bool tooLarge = false;
    int writeError = 0;
    std::chrono::milliseconds connectTimeout{};
    std::chrono::milliseconds idleTimeout{};
    std::chrono::seconds lowSpeedTime{};
    std::chrono::steady_clock::time_point lastActivity;
    QTimer* idleTimer = nullptr;
    // libcurl does not copy these lists, so they must last as long as the handle that uses them.
    curl_slist* headers = nullptr;
    curl_slist* proxyHeaders = nullptr;
    char error[CURL_ERROR_SIZE] = {};

    Transfer() = default;
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    // The handle is cleaned up before the lists it refers to. The idle timer is deleted later
    // rather than at once, because this destructor can run inside that timer's own timeout
    // handler, by way of abandon().
    ~Transfer()
    {
        if (fd >= 0)
            ::close(fd);
        if (easy)
            curl_easy_cleanup(easy);
        curl_slist_free_all(headers);
        curl_slist_free_all(proxyHeaders);
        if (idleTimer) {
            idleTimer->stop();
            idleTimer->deleteLater();
        }
    }

    // Notes the time and leaves the timer alone, so busy transfers do not restart it for each
    // block of data. The timeout handler set up in get() works out the time that remains.
    void touch() { lastActivity = std::chrono::steady_clock::now(); }

    // Called once the connection stands, just before the request is sent.
    static int onConnected(void* self, char*, char*, int, int)
    {
        auto* transfer = static_cast<Transfer*>(self);
        transfer->touch();
        transfer->requestStarted = true;
        // The idle timer starts here and not in get(), so host lookup and connecting are limited
        // by the connect timeout alone.
        transfer->idleTimer->start(transfer->idleTimeout);
        return CURL_PREREQFUNC_OK;
    }

    // libcurl hands over one complete header line at a time. Returning any count other than the
    // one received would make it give up the transfer.
    static size_t onHeader(char* data, size_t size, size_t count, void* self)
    {
        auto* transfer = static_cast<Transfer*>(self);
        const std::size_t bytes = size * count;
        transfer->touch();
        const std::string_view line = trimLineEnd(std::string_view(data, bytes));
        if (line.starts_with("HTTP/")) {
            // Each status line starts a new response (an interim 1xx may come first).
            const auto space = line.find(' ');
            // Takes what follows the first blank: "HTTP/1.1 404 Not Found" leaves "404 Not Found".
            transfer->response.statusText = space == std::string_view::npos
                                                ? std::string()
                                                : std::string(line.substr(space + 1));
            // Cleared so that a Location in an interim response is not credited to the final one.
            transfer->response.hasLocation = false;
            transfer->headersSeen = true;
        } else if (isLocationHeader(line)) {
            transfer->response.hasLocation = true;
        }
        return bytes;
    }

    static size_t onBody(char* data, size_t size, size_t count, void* self)
    {
        auto* transfer = static_cast<Transfer*>(self);
        const std::size_t bytes = size * count;
        transfer->touch();
        // Subtracting avoids the overflow that adding could bring, and cannot wrap because
        // bodyBytes never passes the limit. With a limit of 100 and 90 bytes held, a block of 10
        // is taken and one of 11 is refused whole.
        if (bytes > transfer->maxBodyBytes - transfer->response.bodyBytes) {
            transfer->tooLarge = true;
            // A short count makes libcurl end with CURLE_WRITE_ERROR; the flag set above tells
            // failure() the real cause.
            return 0;
        }
        if (transfer->fd >= 0) {
            std::size_t written = 0;
            // write() may take only part of the block, so it goes on from where it stopped, and an
            // interrupting signal just repeats the call.
            while (written < bytes) {
                const ssize_t n = ::write(transfer->fd, data + written, bytes - written);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0) {
                    // A result of 0 sets no errno and would loop forever if retried, so it is
                    // reported as an input/output error.
                    transfer->writeError = n < 0 ? errno : EIO;
                    return 0;
                }
                written += static_cast<std::size_t>(n);
            }
        } else {
            transfer->response.body.append(data, bytes);
        }
        // Counted for both destinations: with a body file response.body stays empty, and this is
        // what tells the size.
        transfer->response.bodyBytes += bytes;
        return bytes;
    }

    // Turns libcurl's code into a failure kind and a message for the user. It queries the handle,
    // so it must run before abandon() destroys the transfer. libcurl's detailed text is preferred;
    // the general one stands in when the error buffer is empty.
    HttpResult failure(CURLcode code) const
    {
        const std::string detail = oneLine(error[0] ? error : curl_easy_strerror(code));
        switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return {HttpFailure::Resolve, withSystemError(detail), {}};
        case CURLE_COULDNT_CONNECT: {
            const int number = systemError();
            // The system's own wording replaces libcurl's longer text when there is a number. On
            // Linux a refused connection ends in ": Connection refused (error 111)".
            const std::string reason = number ? std::strerror(number) : detail;
            return {HttpFailure::Connect,
                    "Could not connect to " + peer + ": " + withSystemError(reason),
                    {}};
        }
        // The idle limit does not arrive here: its timer calls abandon() directly with a message
        // of its own.
        case CURLE_OPERATION_TIMEDOUT:
            // Once the request is on its way, only the low-speed limit gives up this way.
            if (requestStarted)
                return {HttpFailure::Timeout,
                        "The transfer from " + peer + " stayed below " +
                            std::to_string(HttpClient::kLowSpeedBytesPerSecond) +
                            " bytes per second for " + describeDuration(lowSpeedTime),
                        {}};
            return {HttpFailure::Timeout,
                    "Could not connect to " + peer + " within " + describeDuration(connectTimeout),
                    {}};
        case CURLE_PARTIAL_FILE:
            return {HttpFailure::Truncated, "Incomplete response from " + peer + ": " + detail, {}};
        case CURLE_RECV_ERROR:
            // A connection lost after a status line has cut a response short; lost before it,
            // there was no response at all.
            if (headersSeen)
                return {HttpFailure::Truncated,
                        "Incomplete response from " + peer + ": " + withSystemError(detail),
                        {}};
            return {HttpFailure::Other,
                    "No response from " + peer + ": " + withSystemError(detail),
                    {}};
        case CURLE_SEND_ERROR:
            return {HttpFailure::Other,
                    "Request to " + peer + " failed: " + withSystemError(detail),
                    {}};
        // Arises when the server announces a length above the limit. A body that outgrows it
        // without notice is stopped by onBody() and arrives as a write error, with the same
        // message.
        case CURLE_FILESIZE_EXCEEDED:
            return tooLargeResult();
        case CURLE_WRITE_ERROR:
            if (tooLarge)
                return tooLargeResult();
            if (writeError)
                return {HttpFailure::Other,
                        "Cannot write file " + bodyFile + ": " + std::strerror(writeError),
                        {}};
            return {HttpFailure::Other, detail, {}};
        case CURLE_URL_MALFORMAT:
            return {
                HttpFailure::Other, "Invalid address " + quotedAddress(url) + ": " + detail, {}};
        case CURLE_UNSUPPORTED_PROTOCOL:
            // Also what an address of another scheme gives, before any connection.
            if (!headersSeen && !connected())
                return {HttpFailure::Other,
                        "Invalid address " + quotedAddress(url) + ": " + detail,
                        {}};
            return {HttpFailure::Protocol, "Invalid response from " + peer + ": " + detail, {}};
        case CURLE_OUT_OF_MEMORY:
            // libcurl's guard against a giant header line, not a shortage on this machine.
            if (connected())
                return {HttpFailure::Protocol,
                        "Invalid response from " + peer + ": a header line is too long",
                        {}};
            return {HttpFailure::Other, "Request to " + peer + " failed: " + detail, {}};
        case CURLE_GOT_NOTHING:
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_BAD_CONTENT_ENCODING:
            return {HttpFailure::Protocol, "Invalid response from " + peer + ": " + detail, {}};
        default:
            return {HttpFailure::Other, "Request to " + peer + " failed: " + detail, {}};
        }
    }

    // The system's number for why the last socket call failed; 0 when none did.
    int systemError() const
    {
        long number = 0;
        curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &number);
        return static_cast<int>(number);
    }

    // libcurl words a socket failure with the system's text alone; the number beside it is
    // what a search or a bug report needs.
    std::string withSystemError(const std::string& text) const
    {
        const int number = systemError();
        return number ? text + " (error " + std::to_string(number) + ")" : text;
    }

    // Judged by whether libcurl has recorded a peer address for this handle; without one the
    // pointer is null or the text empty.
    bool connected() const
    {
        char* address = nullptr;
        curl_easy_getinfo(easy, CURLINFO_PRIMARY_IP, &address);
        return address && *address;
    }

    HttpResult tooLargeResult() const
    {
        return {HttpFailure::TooLarge,
                "The response from " + peer + " is larger than " + std::to_string(maxBodyBytes) +
                    " bytes",
                {}};
    }
};

} // namespace

// The libcurl side of the client. Its address is registered with the multi handle and captured by
// the signal handlers, so it must stay in place as long as they can fire.
struct HttpClient::Private {
    explicit Private(HttpClient& client);

    void createMulti();
    void destroyMulti();
    void deliver(Completion done, HttpResult result);
    void drive(curl_socket_t socket, int events);
    void collectFinished();
    void finish(CURL* easy, CURLcode code);
    void abandon(CURL* easy, HttpResult result);
    void watchSocket(curl_socket_t socket, int what);

    static int onSocket(CURL* easy, curl_socket_t socket, int what, void* self, void* socketData);
    static int onTimer(CURLM* multi, long timeoutMs, void* self);

    // Owns the timers and notifiers, and is the context of every queued completion.
    HttpClient& q;
    CURLM* multi = nullptr;
    QTimer* curlTimer = nullptr;
    // Keyed by socket: an entry is made when libcurl first asks about the socket and goes when it
    // sends CURL_POLL_REMOVE.
    std::map<curl_socket_t, std::unique_ptr<Watch>> watches;
    // Keyed by easy handle, which is what libcurl's messages and the idle timers have at hand to
    // find their transfer.
    std::map<CURL*, std::unique_ptr<Transfer>> transfers;
    // Each transfer copies these three when it starts, so a change applies to later requests and
    // leaves running ones as they are.
    std::chrono::milliseconds connectTimeout = kConnectTimeout;
    std::chrono::milliseconds idleTimeout = kIdleTimeout;
    std::chrono::seconds lowSpeedTime = kLowSpeedTime;
    // Completions queued before the last abortAll() carry an older generation.
    unsigned generation = 0;
};

HttpClient::Private::Private(HttpClient& client) : q(client), curlTimer(new QTimer(&client))
{
    curlTimer->setSingleShot(true);
    // CURL_SOCKET_TIMEOUT stands in for a socket and tells libcurl that the deadline it set
    // through onTimer() has come.
    QObject::connect(curlTimer, &QTimer::timeout, &q, [this] { drive(CURL_SOCKET_TIMEOUT, 0); });
}

HttpClient::HttpClient(QObject* parent) : QObject(parent)
{
    initCurlOnce();
    d = std::make_unique<Private>(*this);
    d->createMulti();
}

HttpClient::~HttpClient()
{
    // The transfers go first, because their handles must be detached before the multi handle is
    // cleaned up.
    abortAll();
    d->destroyMulti();
}

void HttpClient::setTimeouts(std::chrono::milliseconds connect, std::chrono::milliseconds idle)
{
    d->connectTimeout = connect;
    d->idleTimeout = idle;
}

void HttpClient::setLowSpeedTime(std::chrono::seconds time)
{
    d->lowSpeedTime = time;
}

std::chrono::seconds HttpClient::lowSpeedTime() const
{
    return d->lowSpeedTime;
}

// Ends all transfers without telling anyone: neither the running ones nor those whose completion
// is already queued call back.
void HttpClient::abortAll()
{
    // Detached before the map is cleared, since the Transfer destructor frees the easy handle and
    // the multi handle must not still refer to it.
    for (auto& [easy, transfer] : d->transfers)
        curl_multi_remove_handle(d->multi, easy);
    // Closes the body files and the connections of unfinished transfers.
    d->transfers.clear();
    ++d->generation;
}

void HttpClient::Private::createMulti()
{
    multi = curl_multi_init();
    if (!multi)
        throw Error("The HTTP library could not be initialised");
    // Through these callbacks libcurl names the sockets and the deadline it waits for. A new multi
    // handle knows none of them, so they are set again on each creation.
    curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &Private::onSocket);
    curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &Private::onTimer);
    curl_multi_setopt(multi, CURLMOPT_TIMERDATA, this);
}

// Also closes every connection kept open for reuse.
void HttpClient::Private::destroyMulti()
{
    // The cleanup closes connections and can still call onSocket() and onTimer(), so the watches
    // and the timer are dealt with after it.
    curl_multi_cleanup(multi);
    multi = nullptr;
    watches.clear();
    curlTimer->stop();
}

// Every outcome, even a refusal, goes through the event loop, so done never runs inside this call.
// The address and proxy checks come before the body file is opened, because opening truncates it:
// a request refused by them leaves an existing file as it was.
void HttpClient::get(const HttpRequest& request, Completion done)
{
    // A line break in the host header would end it and begin another header line.
    if (hasLineBreakOrNul(request.url) || hasLineBreakOrNul(request.hostHeader))
        return d->deliver(std::move(done), {HttpFailure::Other, "Invalid request address", {}});
    const std::optional<SplitAddress> address = splitAddress(request.url);
    if (!address)
        return d->deliver(std::move(done), {HttpFailure::Other,
                                            "Invalid address " + quotedAddress(request.url) +
                                                ": expected http://host[:port] and a path",
                                            {}});
    if (address->target.size() > kMaxTargetBytes)
        return d->deliver(std::move(done), {HttpFailure::Other,
                                            "Invalid address: its path and query are longer than " +
                                                std::to_string(kMaxTargetBytes) + " bytes",
                                            {}});
    if (hasBlankOrControl(address->target))
        return d->deliver(std::move(done), {HttpFailure::Other,
                                            "Invalid address " + quotedAddress(request.url) +
                                                ": it contains a blank or a control character",
                                            {}});
    if (!request.proxyHost.empty()) {
        if (!isProxyHost(request.proxyHost))
            return d->deliver(std::move(done),
                              {HttpFailure::Resolve,
                               "Invalid proxy host name: " + quotedAddress(request.proxyHost),
                               {}});
        if (request.proxyPort < 1 || request.proxyPort > kMaxPort)
            return d->deliver(std::move(done),
                              {HttpFailure::Connect,
                               "Invalid proxy port: " + std::to_string(request.proxyPort),
                               {}});
    }

    auto transfer = std::make_unique<Transfer>();
    transfer->url = request.url;
    transfer->peer = describePeer(request, address->origin);
    transfer->bodyFile = request.bodyFile;
    transfer->maxBodyBytes = request.maxBodyBytes;
    transfer->connectTimeout = d->connectTimeout;
    transfer->idleTimeout = d->idleTimeout;
    transfer->lowSpeedTime = d->lowSpeedTime;
    if (!request.bodyFile.empty()) {
        try {
            // The transfer owns the descriptor from here on, so any later return closes it.
            transfer->fd = createBodyFile(request.bodyFile);
        } catch (const CreateFileError& failure) {
            return d->deliver(std::move(done), {HttpFailure::CreateFile, failure.what(), {}});
        }
    }

    // With nothing running, starting over closes the kept connections; otherwise the new
    // transfer at least gets a connection of its own.
    if (request.freshConnection && d->transfers.empty()) {
        d->destroyMulti();
        d->createMulti();
    }

    CURL* easy = curl_easy_init();
    // The last refusal answered with done itself. Once it is moved into the transfer below, a
    // failure has to go through abandon().
    if (!easy)
        return d->deliver(std::move(done), {HttpFailure::Other, "Out of memory", {}});
    transfer->easy = easy;
    transfer->done = std::move(done);

    const std::string host = "Host: " + request.hostHeader;
    transfer->headers = curl_slist_append(transfer->headers, host.c_str());
    transfer->headers = curl_slist_append(transfer->headers, kAccept);
    transfer->headers = curl_slist_append(transfer->headers, kUserAgent);
    transfer->proxyHeaders = curl_slist_append(transfer->proxyHeaders, kNoProxyConnection);

    // The handler finds its transfer by handle; at() cannot miss, because the Transfer destructor
    // stops the timer when the entry goes.
    transfer->idleTimer = new QTimer(this);
    transfer->idleTimer->setSingleShot(true);
    connect(transfer->idleTimer, &QTimer::timeout, this, [this, easy] {
        Transfer& t = *d->transfers.at(easy);
        const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - t.lastActivity);
        // Data may have come since the timer was started. With a limit of 30 s, started at 0 s and
        // last data at 20 s, it fires at 30 s, finds 10 s idle and waits another 20 s.
        if (idle < t.idleTimeout) {
            t.idleTimer->start(t.idleTimeout - idle);
            return;
        }
        // This destroys the transfer behind t, so the message is built first and t must not be
        // used afterwards.
        d->abandon(easy, {HttpFailure::Timeout,
                          "No data from " + t.peer + " for " + describeDuration(t.idleTimeout),
                          {}});
    });

    const std::string proxy =
        request.proxyHost.empty() ? std::string() : proxyAddress(request.proxyHost);
    // A proxy is asked for the absolute address, a server for the target alone.
    const std::string target = proxy.empty() ? address->target : address->origin + address->target;
    curl_easy_setopt(easy, CURLOPT_URL, (address->origin + "/").c_str());
    curl_easy_setopt(easy, CURLOPT_REQUEST_TARGET, target.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http");
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    // A redirect is handed back as a response like any other; hasLocation tells the caller that
    // the server named another address.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // The body arrives as the server sent it, so a compressed one is stored compressed.
    curl_easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headers);
    // Keeps the proxy list out of direct requests; a plain HTTP request through a proxy carries
    // both lists.
    curl_easy_setopt(easy, CURLOPT_HEADEROPT, static_cast<long>(CURLHEADER_SEPARATE));
    curl_easy_setopt(easy, CURLOPT_PROXYHEADER, transfer->proxyHeaders);
    // An empty proxy string also keeps the environment's proxy settings out.
    curl_easy_setopt(easy, CURLOPT_PROXY, proxy.c_str());
    // An explicit empty list also overrides the environment's no_proxy, which could otherwise
    // bypass the chosen proxy for some hosts.
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
    if (!proxy.empty()) {
        curl_easy_setopt(easy, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
        curl_easy_setopt(easy, CURLOPT_PROXYPORT, static_cast<long>(request.proxyPort));
    }
    curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, request.freshConnection ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(d->connectTimeout.count()));
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytesPerSecond);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(d->lowSpeedTime.count()));
    // Lets libcurl refuse an announced length before any body arrives. The cap keeps a huge limit
    // from turning negative in the signed type. A limit of 0 switches this check off in libcurl,
    // yet onBody() still refuses the first byte.
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(std::min<std::size_t>(
                         request.maxBodyBytes, std::numeric_limits<curl_off_t>::max())));
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // Aborting must not wait for a host lookup still running.
    curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->error);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &Transfer::onConnected);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, transfer.get());
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());

    // Moving the unique_ptr leaves the Transfer where it is, so the pointers given to libcurl
    // above stay valid. The entry must exist before the handle is added, since abandon() looks it
    // up even when adding fails.
    d->transfers.emplace(easy, std::move(transfer));
    const CURLMcode added = curl_multi_add_handle(d->multi, easy);
    if (added != CURLM_OK)
        d->abandon(easy, {HttpFailure::Other, curl_multi_strerror(added), {}});
}

void HttpClient::Private::deliver(Completion done, HttpResult result)
{
    // Queued on the client: runs from the event loop, and is dropped if the client dies
    // first or abortAll() comes in between.
    QMetaObject::invokeMethod(
        &q,
        [this, queued = generation, done = std::move(done), result = std::move(result)]() mutable {
            // Compares the number captured on queuing with the current one: a result queued at 3
            // is dropped if abortAll() has since made it 4.
            if (queued == generation)
                done(std::move(result));
        },
        Qt::QueuedConnection);
}

// The one place where libcurl is told of socket events and expired deadlines. Transfers may end in
// any such step, so the finished ones are collected right after it.
void HttpClient::Private::drive(curl_socket_t socket, int events)
{
    int running = 0;
    curl_multi_socket_action(multi, socket, events, &running);
    collectFinished();
}

void HttpClient::Private::collectFinished()
{
    int queued = 0;
    // One step can finish several transfers, so messages are read until none is left.
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        // The message does not survive the handle's removal.
        CURL* easy = message->easy_handle;
        const CURLcode code = message->data.result;
        finish(easy, code);
    }
}

void HttpClient::Private::finish(CURL* easy, CURLcode code)
{
    Transfer& transfer = *transfers.at(easy);
    HttpResult result;
    // CURLE_OK means a complete response, whatever its status: a 404 is delivered as a response
    // with status 404, not as a failure.
    if (code == CURLE_OK) {
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        result.response = std::move(transfer.response);
        result.response.status = static_cast<int>(status);
    } else {
        result = transfer.failure(code);
    }
    abandon(easy, std::move(result));
}

// The common end of a transfer, whether finished, idle too long or never added. The completion is
// moved out before the entry is erased, as it would be destroyed with it.
void HttpClient::Private::abandon(CURL* easy, HttpResult result)
{
    curl_multi_remove_handle(multi, easy);
    const auto found = transfers.find(easy);
    Completion done = std::move(found->second->done);
    // Closes the body file before anyone is told.
    transfers.erase(found);
    deliver(std::move(done), std::move(result));
}

int HttpClient::Private::onSocket(CURL*, curl_socket_t socket, int what, void* self, void*)
{
    static_cast<Private*>(self)->watchSocket(socket, what);
    return 0;
}

// Runs inside a libcurl call, often one that a notifier of this same socket set off. Erasing the
// watch is possible even then because its notifiers are deleted later.
void HttpClient::Private::watchSocket(curl_socket_t socket, int what)
{
    if (what == CURL_POLL_REMOVE) {
        watches.erase(socket);
        return;
    }
    // A new socket gets an empty entry here, filled just below; later calls reuse its notifiers.
    auto& watch = watches[socket];
    if (!watch) {
        watch = std::make_unique<Watch>();
        watch->read.reset(new QSocketNotifier(socket, QSocketNotifier::Read, &q));
        watch->write.reset(new QSocketNotifier(socket, QSocketNotifier::Write, &q));
        // Captures the socket number rather than the watch, which drive() may erase while the
        // handler is running.
        QObject::connect(watch->read.get(), &QSocketNotifier::activated, &q,
                         [this, socket] { drive(socket, CURL_CSELECT_IN); });
        QObject::connect(watch->write.get(), &QSocketNotifier::activated, &q,
                         [this, socket] { drive(socket, CURL_CSELECT_OUT); });
    }
    // The values are bits: CURL_POLL_INOUT is 3 and enables both notifiers, CURL_POLL_IN is 1 and
    // leaves writing off. A socket is nearly always writable, so an unneeded write notifier would
    // keep firing.
    watch->read->setEnabled(what & CURL_POLL_IN);
    watch->write->setEnabled(what & CURL_POLL_OUT);
}

// A negative time means that libcurl waits for no deadline. A time beyond the range of int is
// capped instead of wrapping, so the timer would at worst fire early.
int HttpClient::Private::onTimer(CURLM*, long timeoutMs, void* self)
{
    QTimer* timer = static_cast<Private*>(self)->curlTimer;
    // libcurl must not be re-entered from here, so even "now" goes through the event loop.
    if (timeoutMs < 0)
        timer->stop();
    else
        timer->start(static_cast<int>(std::min<long>(timeoutMs, std::numeric_limits<int>::max())));
    return 0;
}
