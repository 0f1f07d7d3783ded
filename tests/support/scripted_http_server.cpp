/*
 * Plays scripted HTTP answers over loopback sockets, driven by socket signals and timers. Each
 * accepted socket gets a record, and its index is what the callbacks carry. Incoming bytes collect
 * in the record until a header block is complete; the request is then stored, announced by signal
 * and answered. Answers that take time mark the connection busy, which holds back further requests
 * until finishSending() resumes reading or closes. Requests are expected to have no body, since
 * whatever follows the empty line counts as the next request.
 */
#include "scripted_http_server.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <stdexcept>
#include <sys/socket.h>

namespace {

constexpr std::string_view kEndOfHeaders = "\r\n\r\n";
// A streamed answer is topped up while less than this waits to be sent.
constexpr qint64 kStreamBacklogBytes = 256 * 1024;

std::string notFoundBytes()
{
    return httpResponseBytes("404 Not Found", "No scripted response", "Connection: close\r\n");
}

QHostAddress loopbackAddress(ScriptedHttpServer::Loopback loopback)
{
    return loopback == ScriptedHttpServer::Loopback::IPv6
               ? QHostAddress(QHostAddress::LocalHostIPv6)
               : QHostAddress(QHostAddress::LocalHost);
}

// With a zero linger time, closing sends RST instead of the orderly FIN.
void resetOnClose(QTcpSocket* socket)
{
    const linger immediate{1, 0};
    ::setsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &immediate,
                 sizeof immediate);
}

} // namespace

ScriptedResponse ScriptedResponse::send(std::string bytes, bool keepAlive)
{
    ScriptedResponse response;
    response.bytes = std::move(bytes);
    response.keepAlive = keepAlive;
    return response;
}

ScriptedResponse ScriptedResponse::resetAfterBytes(std::string bytes, std::size_t count)
{
    ScriptedResponse response;
    response.kind = Kind::Reset;
    response.bytes = std::move(bytes);
    response.resetAfter = count;
    return response;
}

ScriptedResponse ScriptedResponse::silent()
{
    ScriptedResponse response;
    response.kind = Kind::Silent;
    return response;
}

ScriptedResponse ScriptedResponse::trickle(std::string bytes, std::size_t chunkBytes,
                                           std::chrono::milliseconds interval, bool keepAlive)
{
    ScriptedResponse response;
    response.kind = Kind::Trickle;
    response.bytes = std::move(bytes);
    // With 0, trickleNext() would send nothing and set its timer again for ever.
    response.chunkBytes = chunkBytes == 0 ? 1 : chunkBytes;
    response.interval = interval;
    response.keepAlive = keepAlive;
    return response;
}

ScriptedResponse ScriptedResponse::stream(std::string head, std::string unit, std::size_t repeat,
                                          std::string tail, bool keepAlive)
{
    // The unit is stored once and only counted: 1024 bytes repeated 1048576 times describe 1 GiB.
    ScriptedResponse response;
    response.kind = Kind::Stream;
    response.bytes = std::move(head);
    response.unit = std::move(unit);
    response.repeat = repeat;
    response.tail = std::move(tail);
    response.keepAlive = keepAlive;
    return response;
}

ScriptedResponse ScriptedResponse::ok(std::string_view body, std::string_view contentType)
{
    const std::string headers =
        "Content-Type: " + std::string(contentType) + "\r\nConnection: close\r\n";
    return send(httpResponseBytes("200 OK", body, headers));
}

std::string httpResponseBytes(std::string_view status, std::string_view body,
                              std::string_view extraHeaders)
{
    std::string bytes = "HTTP/1.1 " + std::string(status) + "\r\n";
    bytes += extraHeaders;
    bytes += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    bytes += body;
    return bytes;
}

std::string RecordedRequest::requestLine() const
{
    return raw.substr(0, raw.find("\r\n"));
}

std::string RecordedRequest::target() const
{
    const std::string line = requestLine();
    const auto first = line.find(' ');
    if (first == std::string::npos)
        return {};
    const auto last = line.rfind(' ');
    // Takes what lies between the first and last blank: "GET /a?b=1 HTTP/1.1" gives "/a?b=1". With
    // a single blank, the rest of the line is taken.
    return line.substr(first + 1, last > first ? last - first - 1 : std::string::npos);
}

std::string RecordedRequest::path() const
{
    std::string path = target();
    if (const auto scheme = path.find("://"); scheme != std::string::npos) {
        const auto slash = path.find('/', scheme + 3);
        path = slash == std::string::npos ? "/" : path.substr(slash);
    }
    return path.substr(0, path.find('?'));
}

struct ScriptedHttpServer::Connection {
    QTcpSocket* socket = nullptr;
    // Bytes received but not yet cut into requests.
    std::string pending;
    // A trickled or streamed answer is under way, so later requests wait in pending.
    bool busy = false;
    // Never cleared again: later requests on this connection are neither answered nor recorded.
    bool silent = false;
    // Set before the server itself closes, so that the disconnected signal is not put down to the
    // client.
    bool closing = false;
    bool closedByPeer = false;
    // Non-null only while a streamed answer is being sent.
    std::shared_ptr<const ScriptedResponse> stream;
    std::size_t unitsLeft = 0;
};

ScriptedHttpServer::ScriptedHttpServer(Loopback loopback, QObject* parent)
    : QObject(parent), m_listener(new QTcpServer(this)), m_loopback(loopback)
{
    // Port 0 lets the system choose. The number is kept in m_port because the listener no longer
    // reports it once closed, and listenAgain() needs it.
    if (!m_listener->listen(loopbackAddress(loopback), 0))
        throw std::runtime_error("scripted server cannot listen: " +
                                 m_listener->errorString().toStdString());
    m_port = m_listener->serverPort();
    connect(m_listener, &QTcpServer::newConnection, this, &ScriptedHttpServer::accept);
}

// The sockets go first, while the records their signals refer to still exist.
ScriptedHttpServer::~ScriptedHttpServer()
{
    // Setting closing first keeps a signal sent during deletion from marking the peer as the one
    // who closed. Left to the listener, their parent, the sockets would outlive m_connections.
    for (auto& connection : m_connections) {
        connection->closing = true;
        delete connection->socket;
    }
}

bool ScriptedHttpServer::ipv6LoopbackAvailable()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHostIPv6, 0);
}

quint16 ScriptedHttpServer::port() const
{
    return m_port;
}

void ScriptedHttpServer::stopListening()
{
    // Only new connections are affected; those already accepted carry on.
    m_listener->close();
}

void ScriptedHttpServer::listenAgain()
{
    if (!m_listener->isListening() && !m_listener->listen(loopbackAddress(m_loopback), m_port))
        throw std::runtime_error("scripted server cannot listen again on port " +
                                 std::to_string(m_port) + ": " +
                                 m_listener->errorString().toStdString());
}

std::string ScriptedHttpServer::authority() const
{
    const char* host = m_loopback == Loopback::IPv6 ? "[::1]" : "127.0.0.1";
    return host + (":" + std::to_string(port()));
}

std::string ScriptedHttpServer::url(std::string_view target) const
{
    return "http://" + authority() + std::string(target);
}

// A queued answer is used once, for whichever request comes next on any connection.
void ScriptedHttpServer::enqueue(ScriptedResponse response)
{
    m_queue.push_back(std::move(response));
}

// A route serves any number of requests until another call replaces it. The path is compared
// without the query.
void ScriptedHttpServer::route(const std::string& path, ScriptedResponse response)
{
    m_routes[path] = std::move(response);
}

bool ScriptedHttpServer::closedByPeer(int connection) const
{
    // An index that was never accepted makes at() throw std::out_of_range.
    return m_connections.at(static_cast<std::size_t>(connection))->closedByPeer;
}

void ScriptedHttpServer::accept()
{
    while (QTcpSocket* socket = m_listener->nextPendingConnection()) {
        // Records are never removed, so an index stays valid for the server's life. Each record
        // has its own allocation, so references to it survive growth of the vector.
        const int index = connectionCount();
        auto connection = std::make_unique<Connection>();
        connection->socket = socket;
        m_connections.push_back(std::move(connection));
        connect(socket, &QTcpSocket::readyRead, this, [this, index] { readFrom(index); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this, index] { pumpStream(index); });
        connect(socket, &QTcpSocket::disconnected, this, [this, index] {
            Connection& c = *m_connections[static_cast<std::size_t>(index)];
            if (!c.closing)
                c.closedByPeer = true;
        });
        // Data may have arrived before readyRead was connected, and no signal would announce it
        // again.
        readFrom(index);
    }
}

void ScriptedHttpServer::readFrom(int index)
{
    Connection& connection = *m_connections[static_cast<std::size_t>(index)];
    connection.pending += connection.socket->readAll().toStdString();
    // Several requests may arrive in one read. The loop takes them one by one and stops once an
    // answer leaves the connection busy, silent or closing.
    while (!connection.busy && !connection.silent && !connection.closing) {
        const auto end = connection.pending.find(kEndOfHeaders);
        if (end == std::string::npos)
            return;
        RecordedRequest request;
        request.raw = connection.pending.substr(0, end + kEndOfHeaders.size());
        request.connection = index;
        connection.pending.erase(0, request.raw.size());
        // The answer is chosen before the signal goes out, so a slot that calls enqueue() directly
        // affects the next request, not this one.
        const ScriptedResponse response = nextResponse(request);
        m_requests.push_back(std::move(request));
        emit requestReceived(static_cast<int>(m_requests.size()) - 1);
        answer(index, response);
    }
}

ScriptedResponse ScriptedHttpServer::nextResponse(const RecordedRequest& request)
{
    if (!m_queue.empty()) {
        ScriptedResponse response = std::move(m_queue.front());
        m_queue.pop_front();
        return response;
    }
    // Returned as a copy, because the route must stay usable.
    if (const auto found = m_routes.find(request.path()); found != m_routes.end())
        return found->second;
    return ScriptedResponse::send(notFoundBytes());
}

void ScriptedHttpServer::answer(int index, const ScriptedResponse& response)
{
    Connection& connection = *m_connections[static_cast<std::size_t>(index)];
    QTcpSocket* socket = connection.socket;
    switch (response.kind) {
    case ScriptedResponse::Kind::Send:
        socket->write(response.bytes.data(), static_cast<qint64>(response.bytes.size()));
        finishSending(index, response.keepAlive);
        break;
    case ScriptedResponse::Kind::Reset:
        // A count beyond the end sends all the bytes before the reset.
        socket->write(response.bytes.data(),
                      static_cast<qint64>(std::min(response.resetAfter, response.bytes.size())));
        // abort() discards what Qt still has buffered, so the bytes must go to the system first.
        // The linger option also has to be set before it, while the socket is open.
        socket->flush();
        connection.closing = true;
        resetOnClose(socket);
        socket->abort();
        break;
    case ScriptedResponse::Kind::Silent:
        connection.silent = true;
        break;
    case ScriptedResponse::Kind::Trickle:
        connection.busy = true;
        // The timers outlive the caller's response, so they share a copy of their own.
        trickleNext(index, std::make_shared<ScriptedResponse>(response), 0);
        break;
    case ScriptedResponse::Kind::Stream:
        connection.busy = true;
        connection.stream = std::make_shared<const ScriptedResponse>(response);
        connection.unitsLeft = response.repeat;
        socket->write(response.bytes.data(), static_cast<qint64>(response.bytes.size()));
        pumpStream(index);
        break;
    }
}

void ScriptedHttpServer::pumpStream(int index)
{
    Connection& connection = *m_connections[static_cast<std::size_t>(index)];
    // bytesWritten also fires for the other kinds of answer, which have no stream to continue.
    if (!connection.stream)
        return;
    if (connection.closedByPeer || connection.closing) {
        connection.stream.reset();
        return;
    }
    const ScriptedResponse& response = *connection.stream;
    QTcpSocket* socket = connection.socket;
    // Tops up until 256 KiB are waiting; bytesWritten then calls again as data leaves. The last
    // unit may go over: with 100 KiB units and an empty buffer, three are written.
    while (connection.unitsLeft > 0 && socket->bytesToWrite() < kStreamBacklogBytes) {
        socket->write(response.unit.data(), static_cast<qint64>(response.unit.size()));
        --connection.unitsLeft;
    }
    if (connection.unitsLeft > 0)
        return;
    socket->write(response.tail.data(), static_cast<qint64>(response.tail.size()));
    // Copied first, because response refers into the object that the reset may destroy. busy must
    // be cleared before finishSending(), or readFrom() would take no further request.
    const bool keepAlive = response.keepAlive;
    connection.stream.reset();
    connection.busy = false;
    finishSending(index, keepAlive);
}

void ScriptedHttpServer::trickleNext(int index, std::shared_ptr<ScriptedResponse> response,
                                     std::size_t sent)
{
    Connection& connection = *m_connections[static_cast<std::size_t>(index)];
    if (connection.closedByPeer)
        return;
    // The last piece may be shorter: 10 bytes in chunks of 4 go out as 4, 4 and 2. The first piece
    // leaves at once, without waiting for the interval.
    const std::size_t count = std::min(response->chunkBytes, response->bytes.size() - sent);
    connection.socket->write(response->bytes.data() + sent, static_cast<qint64>(count));
    // Pushes this piece out now instead of leaving it in Qt's buffer.
    connection.socket->flush();
    sent += count;
    if (sent == response->bytes.size()) {
        connection.busy = false;
        finishSending(index, response->keepAlive);
        return;
    }
    // With this as context, the timer's call is dropped if the server is destroyed first.
    QTimer::singleShot(response->interval, this,
                       [this, index, response, sent] { trickleNext(index, response, sent); });
}

void ScriptedHttpServer::finishSending(int index, bool keepAlive)
{
    Connection& connection = *m_connections[static_cast<std::size_t>(index)];
    if (keepAlive) {
        // Requests that arrived during the answer already sit in pending, and readyRead may not
        // fire again for them.
        readFrom(index);
        return;
    }
    connection.closing = true;
    // Closes only after the buffered bytes are written, so the end of the answer is not lost.
    connection.socket->disconnectFromHost();
}
