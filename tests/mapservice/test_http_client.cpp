/*
 * Checks HttpClient byte for byte and failure by failure against scripted servers on the loopback
 * interface, and checks requireSuccess, which turns a response into an exception. The usual path
 * is that a test queues or routes an answer, builds a request, and hands it to start or fetch; the
 * completion then stores its result in a shared Outcome that the test examines. Nothing moves
 * unless the event loop runs, so a test that calls start must afterwards wait with one of the Qt
 * Test waiting helpers. The test class holds no data of its own, but the tests share the process:
 * its environment variables and its table of open descriptors are changed or counted here, so a
 * test has to leave them as it found them.
 */
#include "http_client.h"
#include "http_status.h"
#include "permission_checks.h"
#include "scripted_http_server.h"
#include "test_files.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

// Lets QCOMPARE print a failure by name. The value is used directly as an index, so the table has
// to follow the order of the enumerators, and a new enumerator needs an entry here or the lookup
// runs past the end. Qt Test frees the returned string with delete[], which is why it is a qstrdup
// copy and not a pointer into the table.
char* toString(HttpFailure failure)
{
    static const char* const names[] = {"None",      "CreateFile", "Resolve",
                                        "Connect",   "Timeout",    "Truncated",
                                        "TooLarge",  "Protocol",   "Other"};
    return qstrdup(names[static_cast<int>(failure)]);
}

// Needed for the addColumn and QFETCH calls that carry an HttpFailure through a data table.
Q_DECLARE_METATYPE(HttpFailure)

namespace {

// The exact bytes expected after the Host line, including the blank line that ends the headers.
// requestBytes compares the whole request with them, so order, spelling and spacing all count.
constexpr std::string_view kHeaders =
    "Accept: text/html, */*\r\nUser-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n\r\n";
// Bounds how long a test hangs when something never happens. It has to stay well above the
// time-outs the tests expect to fire, the longest of which is the two-second window in
// lowSpeedLimit.
constexpr int kWaitMs = 15000;

// Collects what a completion receives, and how often it ran.
struct Outcome {
    // Kept as a count, not a flag, so that a completion that runs twice can be told from one that
    // runs once.
    int calls = 0;
    HttpResult result;
};

// Starts a request without waiting. The completion owns a share of the Outcome, so the Outcome
// stays valid even if the completion runs after the test function has dropped its own share.
std::shared_ptr<Outcome> start(HttpClient& client, const HttpRequest& request)
{
    auto outcome = std::make_shared<Outcome>();
    client.get(request, [outcome](HttpResult result) {
        ++outcome->calls;
        outcome->result = std::move(result);
    });
    return outcome;
}

// Starts a request and runs the event loop until its completion has been called. An empty result
// means that no completion came within kWaitMs, which is different from a request that failed;
// callers have to check for it before they look inside.
std::optional<HttpResult> fetch(HttpClient& client, const HttpRequest& request)
{
    const auto outcome = start(client, request);
    if (!QTest::qWaitFor([&] { return outcome->calls > 0; }, kWaitMs))
        return std::nullopt;
    return outcome->result;
}

// Builds a request that goes straight to the server. The Host value differs on purpose from the
// address in the URL, as the client takes the two separately.
HttpRequest direct(const ScriptedHttpServer& server, std::string_view target = "/")
{
    HttpRequest request;
    request.url = server.url(target);
    request.hostHeader = "maps.test";
    return request;
}

std::string replaced(std::string text, std::string_view placeholder, const std::string& value)
{
    for (auto at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size()))
        text.replace(at, placeholder.size(), value);
    return text;
}

// Open descriptors of this process that refer to `path`.
int descriptorsOpenOn(const QString& path)
{
    // The links under /proc/self/fd hold absolute paths and the comparison is by path text, so a
    // relative path has to be made absolute first.
    const std::filesystem::path wanted = std::filesystem::absolute(path.toStdString());
    int count = 0;
    // With an error code the iterator does not throw if the folder cannot be opened; the loop then
    // has no entries and the count is 0.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        // A descriptor can be closed between the listing and the reading of its link. read_symlink
        // then returns an empty path, which never equals an absolute one, so the entry is passed
        // over.
        std::error_code linkError;
        if (std::filesystem::read_symlink(entry.path(), linkError) == wanted)
            ++count;
    }
    return count;
}

// Counts this process's descriptors, whatever they refer to. System is needed beside Files because
// sockets and pipes show up as links whose target is not an existing file. The number means
// something only when compared with another one taken the same way.
int openDescriptorCount()
{
    return static_cast<int>(QDir("/proc/self/fd").entryList(QDir::Files | QDir::System).size());
}

// A loopback port on which nothing listens.
int closedPort()
{
    // Port 0 asks the system for a free port, and closing the probe leaves that port without a
    // listener. Nothing reserves it afterwards, so it should be used soon. A return value of 0
    // means that no port could be had.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    // Has to be read before close, since a server that no longer listens reports port 0.
    const int port = probe.serverPort();
    probe.close();
    return port;
}

// An empty text does not pass either: the failure messages checked with this must say something
// and fit on one line.
bool isOneLine(const std::string& text)
{
    return !text.empty() && text.find_first_of("\r\n") == std::string::npos;
}

// A listening socket whose accept queue is full, so that new connections never complete.
class FullBacklog {
public:
    // With a backlog of 0, Linux still queues one finished connection. The filler takes that place
    // and nobody ever accepts it, so later connection attempts stay unanswered instead of being
    // refused. If a step fails, the port stays or becomes 0, which the test has to check.
    FullBacklog()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Both an input and an output: getsockname writes the address length back into it, and the
        // later connect uses the result. The port in the address starts as zero, so bind picks a
        // free one and getsockname fills it in.
        socklen_t length = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(m_listener, 0) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_filler = ::socket(AF_INET, SOCK_STREAM, 0);
        // This blocking connect returns although nothing calls accept, because the kernel
        // completes the handshake on behalf of the listener.
        if (::connect(m_filler, reinterpret_cast<sockaddr*>(&address), length) != 0)
            m_port = 0;
    }
    // After an early return from the constructor the filler is still -1, and close merely reports
    // an error for that.
    ~FullBacklog()
    {
        ::close(m_filler);
        ::close(m_listener);
    }
    // A copy would close the same two descriptors a second time, perhaps after they had been given
    // to something else.
    FullBacklog(const FullBacklog&) = delete;
    FullBacklog& operator=(const FullBacklog&) = delete;

    int port() const { return m_port; }

private:
    int m_listener = -1;
    int m_filler = -1;
    // Stays 0 until the setup has got as far as a known port.
    int m_port = 0;
};

// Kills the child on every way out of a test.
struct ProcessGuard {
    // Only a reference, so the guard has to be declared after the process; it is then destroyed
    // first, while the process object still exists.
    QProcess& process;
    ~ProcessGuard()
    {
        if (process.state() != QProcess::NotRunning) {
            // kill only sends the signal. Waiting afterwards lets the child end before the
            // QProcess is destroyed, which would otherwise complain about a process still running.
            process.kill();
            process.waitForFinished(5000);
        }
    }
};

} // namespace

// Qt Test runs the private slots in the order of their declaration. A slot whose name ends in
// _data is not a test: it fills the table for the slot named without that ending, which then runs
// once for each row.
class TestHttpClient : public QObject {
    Q_OBJECT

private slots:
    void requestBytes_data();
    void requestBytes();
    void everyTargetByteGoesOutUnchanged_data();
    void everyTargetByteGoesOutUnchanged();
    void environmentProxySettingsAreIgnored();
    void bodies_data();
    void bodies();
    void statusLines_data();
    void statusLines();
    void requireSuccessCases_data();
    void requireSuccessCases();
    void requireSuccessCutsGiantReasonPhrase();
    void reasonPhraseReadsInItsOwnCharset_data();
    void reasonPhraseReadsInItsOwnCharset();
    void brokenResponses_data();
    void brokenResponses();
    void idleTimeout_data();
    void idleTimeout();
    void slowButSteadyResponseIsNotIdle();
    void lowSpeedLimit_data();
    void lowSpeedLimit();
    void abortAllStopsEverything();
    void connectTimeout();
    void connectionRefused_data();
    void connectionRefused();
    void unusableAddresses_data();
    void unusableAddresses();
    void invalidProxySettings_data();
    void invalidProxySettings();
    void bodyFileCannotBeCreated_data();
    void bodyFileCannotBeCreated();
    void bodyFileIsTruncatedBeforeConnecting();
    void bodyFileIsClosedAfterSuccess();
    void completionRunsOnceAndLater_data();
    void completionRunsOnceAndLater();
    void eventLoopRunsDuringTransfer();
    void connectionsAreReusedUnlessFresh();
    void freshConnectionWhileAnotherTransferRuns();
    void completionMayStartTheNextRequest();
    void transfersRunSideBySide();
    void destructionAbortsWithoutCompletion();
    void noDescriptorLeaks();
    void throughRealProxy();
};

// The first rows go straight to the server and expect a request line with the path alone. The
// proxy rows expect the full address in it. Apart from a missing path, which becomes "/", what the
// caller wrote must arrive unchanged.
void TestHttpClient::requestBytes_data()
{
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<QByteArray>("hostHeader");
    QTest::addColumn<bool>("viaProxy");
    QTest::addColumn<QByteArray>("requestLine");

    // {server} stands for the scripted server's "127.0.0.1:<port>".
    QTest::newRow("root") << QByteArray("http://{server}/") << QByteArray("maps.test") << false
                          << QByteArray("GET / HTTP/1.1");
    QTest::newRow("missing path") << QByteArray("http://{server}") << QByteArray("maps.test")
                                  << false << QByteArray("GET / HTTP/1.1");
    // Decoding and encoding again would turn %41 into A and might alter %2F or the slash in a/b,
    // so this row notices any normalising of the query.
    QTest::newRow("query unchanged")
        << QByteArray("http://{server}/cgi/map.dll?lat=47.5&long=-7.25&name=a/b&p=%41%2F")
        << QByteArray("maps.test") << false
        << QByteArray("GET /cgi/map.dll?lat=47.5&long=-7.25&name=a/b&p=%41%2F HTTP/1.1");
    QTest::newRow("unusual characters unchanged")
        << QByteArray("http://{server}/a%zz?b=|^{}`\"<>%") << QByteArray("maps.test") << false
        << QByteArray("GET /a%zz?b=|^{}`\"<>% HTTP/1.1");
    // A hexadecimal escape takes in as many hexadecimal digits as follow. Here it ends at the r; a
    // letter from a to f in that place would become part of the escape.
    QTest::newRow("8-bit bytes unchanged") << QByteArray("http://{server}/a?name=Z\xfcrich")
                                           << QByteArray("maps.test") << false
                                           << QByteArray("GET /a?name=Z\xfcrich HTTP/1.1");
    QTest::newRow("8-bit bytes in the path unchanged")
        << QByteArray("http://{server}/Z\xfcrich/\x80\xff.png") << QByteArray("maps.test") << false
        << QByteArray("GET /Z\xfcrich/\x80\xff.png HTTP/1.1");
    // In an ordinary URL, # starts a fragment that is not sent to the server. Here everything from
    // the first # onward has to be sent as part of the target.
    QTest::newRow("# is an ordinary byte") << QByteArray("http://{server}/a#b?c=1#top")
                                           << QByteArray("maps.test") << false
                                           << QByteArray("GET /a#b?c=1#top HTTP/1.1");
    // The slash has to be put in before the question mark, since a request target cannot begin
    // with a query.
    QTest::newRow("query right after the host") << QByteArray("http://{server}?a=1")
                                                << QByteArray("maps.test") << false
                                                << QByteArray("GET /?a=1 HTTP/1.1");
    // The usual clean-up of dot segments would turn /a/../b/./c into /b/c.
    QTest::newRow("dot segments kept") << QByteArray("http://{server}/a/../b/./c")
                                       << QByteArray("maps.test") << false
                                       << QByteArray("GET /a/../b/./c HTTP/1.1");
    // The Host value must be sent as given, without the server's port being added from the URL.
    QTest::newRow("host header as given") << QByteArray("http://{server}/x")
                                          << QByteArray("127.0.0.1") << false
                                          << QByteArray("GET /x HTTP/1.1");
    // Names under .invalid never resolve, so this row can succeed only if the client leaves the
    // name to the proxy and does not look it up itself.
    QTest::newRow("proxy: absolute form")
        << QByteArray("http://maps.invalid/page?z=1&w=-7.5") << QByteArray("maps.invalid") << true
        << QByteArray("GET http://maps.invalid/page?z=1&w=-7.5 HTTP/1.1");
    QTest::newRow("proxy: missing path") << QByteArray("http://maps.invalid")
                                         << QByteArray("maps.invalid") << true
                                         << QByteArray("GET http://maps.invalid/ HTTP/1.1");
    QTest::newRow("proxy: port kept in the address, not in Host")
        << QByteArray("http://maps.invalid:8080/x") << QByteArray("maps.invalid") << true
        << QByteArray("GET http://maps.invalid:8080/x HTTP/1.1");
    QTest::newRow("proxy: unusual characters unchanged")
        << QByteArray("http://maps.invalid/a?b=|^{}\xfc") << QByteArray("maps.invalid") << true
        << QByteArray("GET http://maps.invalid/a?b=|^{}\xfc HTTP/1.1");
    QTest::newRow("proxy: 8-bit bytes and # in the path unchanged")
        << QByteArray("http://maps.invalid:8080/m\xe9p#/x?q=\xff#") << QByteArray("maps.invalid")
        << true << QByteArray("GET http://maps.invalid:8080/m\xe9p#/x?q=\xff# HTTP/1.1");
    QTest::newRow("proxy: dot segments kept") << QByteArray("http://maps.invalid/a/../b")
                                              << QByteArray("maps.invalid") << true
                                              << QByteArray("GET http://maps.invalid/a/../b HTTP/1.1");
}

// Compares the complete request as the server received it with one put together from the row.
void TestHttpClient::requestBytes()
{
    QFETCH(QByteArray, url);
    QFETCH(QByteArray, hostHeader);
    QFETCH(bool, viaProxy);
    QFETCH(QByteArray, requestLine);

    ScriptedHttpServer server;
    server.enqueue(ScriptedResponse::ok("fine"));
    HttpClient client;
    HttpRequest request;
    // The server's port is known only once the server exists, which is why the table holds a
    // placeholder that is filled in here.
    request.url = replaced(url.toStdString(), "{server}", server.authority());
    request.hostHeader = hostHeader.toStdString();
    // The same scripted server plays the proxy: it is the one connected to, whatever host the URL
    // names.
    if (viaProxy) {
        request.proxyHost = "127.0.0.1";
        request.proxyPort = server.port();
    }

    const auto result = fetch(client, request);
    QVERIFY(result);
    QVERIFY2(result->failure == HttpFailure::None, result->message.c_str());
    QCOMPARE(result->response.body, std::string("fine"));
    QCOMPARE(server.requests().size(), std::size_t(1));
    // The comparison covers every byte, so an additional header, such as one that libcurl adds by
    // default, makes the test fail just as a missing one does.
    const std::string expected = replaced(requestLine.toStdString(), "{server}", server.authority()) +
                                 "\r\nHost: " + hostHeader.toStdString() + "\r\n" +
                                 std::string(kHeaders);
    QCOMPARE(server.requests().front().raw, expected);
}

// Covers both places of the byte, path and query, in both forms of the request line.
void TestHttpClient::everyTargetByteGoesOutUnchanged_data()
{
    QTest::addColumn<bool>("inQuery");
    QTest::addColumn<bool>("viaProxy");
    QTest::newRow("path") << false << false;
    QTest::newRow("query") << true << false;
    QTest::newRow("proxy: path") << false << true;
    QTest::newRow("proxy: query") << true << true;
}

void TestHttpClient::everyTargetByteGoesOutUnchanged()
{
    QFETCH(bool, inQuery);
    QFETCH(bool, viaProxy);

    ScriptedHttpServer server;
    HttpClient client;
    // Every byte that can stand in a request line, all but blanks and control bytes, each
    // in a request of its own; the requests run side by side.
    std::vector<std::string> sent;
    std::vector<std::shared_ptr<Outcome>> outcomes;
    // Runs over 223 values and leaves out 0x7F, the delete character, so 222 requests are made.
    // The counter is an int because a char could never get past 0xFF to end the loop.
    for (int value = 0x21; value <= 0xFF; ++value) {
        if (value == 0x7F)
            continue;
        const std::string middle(1, static_cast<char>(value));
        // The byte stands between two letters, so its loss or a cut behind it shows. For 0x23 the
        // target is "/a#z/m" in the path and "/map?name=a#z" in the query.
        const std::string target = inQuery ? "/map?name=a" + middle + "z" : "/a" + middle + "z/m";
        HttpRequest request;
        request.url = viaProxy ? "http://maps.invalid" + target : server.url(target);
        request.hostHeader = "maps.invalid";
        if (viaProxy) {
            request.proxyHost = "127.0.0.1";
            request.proxyPort = server.port();
        }
        // Through a proxy the request line carries the full URL, so that is what the server will
        // have recorded.
        sent.push_back(viaProxy ? request.url : target);
        server.enqueue(ScriptedResponse::ok("fine"));
        outcomes.push_back(start(client, request));
    }
    // Waits first for the number of requests to match; the comparison by index further down relies
    // on both lists having the same length.
    QTRY_COMPARE_WITH_TIMEOUT(server.requests().size(), sent.size(), kWaitMs);
    for (const auto& outcome : outcomes) {
        QTRY_COMPARE_WITH_TIMEOUT(outcome->calls, 1, kWaitMs);
        QCOMPARE(outcome->result.response.body, std::string("fine"));
    }

    std::vector<std::string> received;
    for (const RecordedRequest& request : server.requests())
        received.push_back(request.target());
    // The requests run at the same time and may arrive in any order, so both lists are sorted
    // before they are compared item by item.
    std::sort(sent.begin(), sent.end());
    std::sort(received.begin(), received.end());
    for (std::size_t i = 0; i < sent.size(); ++i)
        QCOMPARE(QByteArray::fromStdString(received[i]), QByteArray::fromStdString(sent[i]));
}

void TestHttpClient::environmentProxySettingsAreIgnored()
{
    ScriptedHttpServer target;
    ScriptedHttpServer proxy;
    // The two servers answer with different bodies, so the body alone tells which of them was
    // asked.
    target.route("/", ScriptedResponse::ok("direct"));
    proxy.route("/", ScriptedResponse::ok("proxied"));

    // Point every proxy variable at the wrong place, and put them back afterwards.
    struct Variable {
        const char* name;
        QByteArray value;
        // Empty means that the variable was not set at all, which is not the same as being set to
        // an empty string.
        std::optional<QByteArray> saved;
    };
    const QByteArray proxyAddress = QByteArray::fromStdString(proxy.url());
    std::vector<Variable> variables = {{"http_proxy", proxyAddress, {}}, {"HTTP_PROXY", proxyAddress, {}},
                                       {"all_proxy", proxyAddress, {}},  {"ALL_PROXY", proxyAddress, {}},
                                       {"no_proxy", "*", {}},            {"NO_PROXY", "*", {}}};
    // A failing check returns from the test function at once. Putting the variables back in a
    // destructor covers that way out too; otherwise later tests in this process would run with the
    // altered environment. It refers to the vector above, which therefore has to outlive it.
    struct Restore {
        std::vector<Variable>& variables;
        ~Restore()
        {
            for (const Variable& v : variables) {
                if (v.saved)
                    qputenv(v.name, *v.saved);
                else
                    qunsetenv(v.name);
            }
        }
    } restore{variables};
    // Saves each old value before overwriting it. The restoring object exists already at this
    // point.
    for (Variable& v : variables) {
        if (qEnvironmentVariableIsSet(v.name))
            v.saved = qgetenv(v.name);
        qputenv(v.name, v.value);
    }

    HttpClient client;
    auto result = fetch(client, direct(target));
    QVERIFY(result);
    QCOMPARE(result->response.body, std::string("direct"));
    QCOMPARE(proxy.connectionCount(), 0);

    // A proxy that is asked for is used, whatever no_proxy says.
    HttpRequest viaProxy = direct(target);
    // The value "*" in no_proxy exempts every host from proxying for libraries that honour it, so
    // this request shows that the explicit setting wins.
    viaProxy.proxyHost = "127.0.0.1";
    viaProxy.proxyPort = proxy.port();
    result = fetch(client, viaProxy);
    QVERIFY(result);
    QCOMPARE(result->response.body, std::string("proxied"));
    QCOMPARE(proxy.requests().size(), std::size_t(1));
    // The proxy must have been given the full URL, which is the form a proxy needs in order to
    // know where to go.
    QCOMPARE(proxy.requests().front().target(), target.url("/"));
}

// Covers the ways in which an HTTP body can end, by its announced length, by a last chunk and by
// the closing of the connection, as well as bodies that lie exactly at the size limit.
void TestHttpClient::bodies_data()
{
    QTest::addColumn<QByteArray>("response");
    QTest::addColumn<qulonglong>("maxBodyBytes");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("toFile");

    // Holds all 256 byte values, so a zero byte that ended a string early or a converted line
    // ending would show.
    QByteArray binary;
    for (int i = 0; i < 256; ++i)
        binary.append(static_cast<char>(i));
    // 16 MiB, far above every body in the table, so that the limit plays no part in the rows that
    // use it.
    const qulonglong noLimit = 16 * 1024 * 1024;
    // Too large for one of libcurl's write callbacks, which by default get at most 16 KiB each, so
    // the body has to be joined from several pieces.
    const QByteArray big(200000, 'x');

    struct Row {
        const char* name;
        QByteArray response;
        qulonglong maxBodyBytes;
        QByteArray body;
    };
    // The limit applies to the decoded body and is itself allowed. In the last row chunks of 5 and
    // 4 bytes make 9, exactly the limit, although more bytes than that cross the wire with the
    // chunk sizes.
    const Row rows[] = {
        {"content length",
         QByteArray::fromStdString(httpResponseBytes("200 OK", "<html>page</html>")), noLimit,
         "<html>page</html>"},
        {"chunked",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nabcd\r\n3\r\nefg\r\n0\r\n\r\n",
         noLimit, "abcdefg"},
        {"close delimited", "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\nuntil the end",
         noLimit, "until the end"},
        {"HTTP/1.0 close delimited", "HTTP/1.0 200 OK\r\n\r\nold style", noLimit, "old style"},
        {"binary bytes", QByteArray::fromStdString(httpResponseBytes("200 OK", binary.toStdString())),
         noLimit, binary},
        {"empty body", QByteArray::fromStdString(httpResponseBytes("200 OK", "")), noLimit, ""},
        {"encoded body kept raw",
         QByteArray::fromStdString(
             httpResponseBytes("200 OK", "not really gzip", "Content-Encoding: gzip\r\n")),
         noLimit, "not really gzip"},
        {"large body", QByteArray::fromStdString(httpResponseBytes("200 OK", big.toStdString())),
         noLimit, big},
        {"exactly the limit", QByteArray::fromStdString(httpResponseBytes("200 OK", "123456789")), 9,
         "123456789"},
        {"chunked up to the limit",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n12345\r\n4\r\n6789\r\n0\r\n\r\n",
         9, "123456789"},
    };
    for (const Row& row : rows) {
        // Each response is received once into memory and once into a file. newRow keeps its own
        // copy of the name, so the local one may go away.
        for (const bool toFile : {false, true}) {
            const QByteArray name = QByteArray(row.name) + (toFile ? " (file)" : " (memory)");
            QTest::newRow(name.constData()) << row.response << row.maxBodyBytes << row.body << toFile;
        }
    }
}

void TestHttpClient::bodies()
{
    QFETCH(QByteArray, response);
    QFETCH(qulonglong, maxBodyBytes);
    QFETCH(QByteArray, body);
    QFETCH(bool, toFile);

    QTemporaryDir folder;
    const QString file = folder.filePath("map.png");
    ScriptedHttpServer server;
    server.enqueue(ScriptedResponse::send(response.toStdString()));
    HttpClient client;
    HttpRequest request = direct(server);
    request.maxBodyBytes = maxBodyBytes;
    if (toFile)
        request.bodyFile = file.toStdString();

    const auto result = fetch(client, request);
    QVERIFY(result);
    QVERIFY2(result->failure == HttpFailure::None, result->message.c_str());
    QCOMPARE(result->response.status, 200);
    QCOMPARE(result->response.bodyBytes, std::size_t(body.size()));
    // The body goes to one place only: with a body file the string stays empty, without one no
    // file appears. The byte count is right in both cases.
    if (toFile) {
        QVERIFY(result->response.body.empty());
        QCOMPARE(fileBytes(file).toStdString(), body.toStdString());
        // The file has to be closed by the time the completion has run, not at some later moment,
        // so that callers may use it at once.
        QCOMPARE(descriptorsOpenOn(file), 0);
    } else {
        QCOMPARE(result->response.body, body.toStdString());
        QVERIFY(!QFile::exists(file));
    }
}

// An error status or a redirect is still a complete response: the transfer counts as successful,
// and judging the status is left to the caller.
void TestHttpClient::statusLines_data()
{
    QTest::addColumn<QByteArray>("response");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("statusText");
    QTest::addColumn<bool>("hasLocation");
    QTest::addColumn<QByteArray>("body");

    // Shortens the rows; the additional headers are optional and bring their own line ends.
    const auto bytes = [](const char* status, const char* body, const char* headers = "") {
        return QByteArray::fromStdString(httpResponseBytes(status, body, headers));
    };
    QTest::newRow("404 with its body") << bytes("404 Not Found", "missing") << 404
                                       << QByteArray("404 Not Found") << false
                                       << QByteArray("missing");
    // hasLocation only reports that the header was there. Its target would answer with a different
    // body if the client went after it.
    QTest::newRow("301 not followed")
        << bytes("301 Moved Permanently", "moved", "Location: /elsewhere\r\n") << 301
        << QByteArray("301 Moved Permanently") << true << QByteArray("moved");
    QTest::newRow("302 lower-case location")
        << bytes("302 Found", "", "location: http://127.0.0.1/elsewhere\r\n") << 302
        << QByteArray("302 Found") << true << QByteArray();
    QTest::newRow("200 with Location") << bytes("200 OK", "here", "Location: /other\r\n") << 200
                                       << QByteArray("200 OK") << true << QByteArray("here");
    // Header names that merely begin or end with "Location" must not count.
    QTest::newRow("200 with Location-Info only")
        << bytes("200 OK", "here", "Location-Info: x\r\nX-Location: y\r\n") << 200
        << QByteArray("200 OK") << false << QByteArray("here");
    QTest::newRow("no reason phrase") << bytes("200", "bare") << 200 << QByteArray("200") << false
                                      << QByteArray("bare");
    QTest::newRow("reason phrase kept as sent")
        << bytes("503 Busy right now, come back", "") << 503
        << QByteArray("503 Busy right now, come back") << false << QByteArray();
    QTest::newRow("HTTP/1.0 status line") << QByteArray("HTTP/1.0 404 Not Found\r\n\r\ngone") << 404
                                          << QByteArray("404 Not Found") << false
                                          << QByteArray("gone");
    // An interim response comes before the real one. Neither its status nor its Location header
    // may be left over in the final result.
    QTest::newRow("interim 100 then final")
        << QByteArray("HTTP/1.1 100 Continue\r\nLocation: /not-this-one\r\n\r\n") +
               bytes("404 Not Found", "final")
        << 404 << QByteArray("404 Not Found") << false << QByteArray("final");
    // A 304 has no body by definition, so the response is over at the blank line even without a
    // length.
    QTest::newRow("304") << QByteArray("HTTP/1.1 304 Not Modified\r\n\r\n") << 304
                         << QByteArray("304 Not Modified") << false << QByteArray();
}

void TestHttpClient::statusLines()
{
    QFETCH(QByteArray, response);
    QFETCH(int, status);
    QFETCH(QByteArray, statusText);
    QFETCH(bool, hasLocation);
    QFETCH(QByteArray, body);

    ScriptedHttpServer server;
    server.enqueue(ScriptedResponse::send(response.toStdString()));
    // These routes are traps: a client that followed a Location header would get "followed" as its
    // body and leave a second request on the server.
    server.route("/elsewhere", ScriptedResponse::ok("followed"));
    server.route("/other", ScriptedResponse::ok("followed"));
    HttpClient client;

    const auto result = fetch(client, direct(server));
    QVERIFY(result);
    QVERIFY2(result->failure == HttpFailure::None, result->message.c_str());
    QCOMPARE(result->response.status, status);
    QCOMPARE(result->response.statusText, statusText.toStdString());
    QCOMPARE(result->response.hasLocation, hasLocation);
    QCOMPARE(result->response.body, body.toStdString());
    QCOMPARE(server.requests().size(), std::size_t(1));
}

// A status passes from 200 up to 299, and then only without a Location header. The rows for 199,
// 299 and 300 hold the edges of that range.
void TestHttpClient::requireSuccessCases_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("statusText");
    QTest::addColumn<bool>("hasLocation");
    QTest::addColumn<bool>("succeeds");

    QTest::newRow("200") << 200 << QByteArray("200 OK") << false << true;
    QTest::newRow("204") << 204 << QByteArray("204 No Content") << false << true;
    QTest::newRow("299") << 299 << QByteArray("299 Odd") << false << true;
    QTest::newRow("200 with Location") << 200 << QByteArray("200 OK") << true << false;
    QTest::newRow("201 with Location") << 201 << QByteArray("201 Created") << true << false;
    QTest::newRow("199") << 199 << QByteArray("199 Odd") << false << false;
    QTest::newRow("100") << 100 << QByteArray("100 Continue") << false << false;
    QTest::newRow("300") << 300 << QByteArray("300 Multiple Choices") << false << false;
    QTest::newRow("301") << 301 << QByteArray("301 Moved Permanently") << true << false;
    QTest::newRow("304") << 304 << QByteArray("304 Not Modified") << false << false;
    QTest::newRow("404") << 404 << QByteArray("404 Not Found") << false << false;
    QTest::newRow("500") << 500 << QByteArray("500 Internal Server Error") << false << false;
    QTest::newRow("no reason phrase") << 502 << QByteArray("502") << false << false;
    // 4 + 196 = 200 characters is the longest text that is reported uncut;
    // requireSuccessCutsGiantReasonPhrase has the case beyond it.
    QTest::newRow("reason phrase of 196 bytes") << 404 << "404 " + QByteArray(196, 'N') << false
                                                 << false;
}

// HTTP does not say which charset a reason phrase uses, so the text is read as UTF-8 if it is
// valid and as ISO-8859-1 if not.
void TestHttpClient::reasonPhraseReadsInItsOwnCharset_data()
{
    QTest::addColumn<QByteArray>("statusText");
    QTest::addColumn<QString>("shown");
    QTest::newRow("UTF-8") << QByteArray("404 Nicht gefunden \xC3\xBC")
                           << u"404 Nicht gefunden \u00FC"_qs;
    // A lone FC byte is not valid UTF-8, so it is read as ISO-8859-1 and gives the same letter as
    // the two bytes C3 BC in the row before.
    QTest::newRow("ISO-8859-1") << QByteArray("404 Nicht gefunden \xFC")
                                << u"404 Nicht gefunden \u00FC"_qs;
    // C3 announces a second byte that never comes. The text is then read as ISO-8859-1, where C3
    // is a letter of its own, and the byte is not dropped.
    QTest::newRow("cut UTF-8 reads as ISO-8859-1") << QByteArray("500 \xC3") << u"500 \u00C3"_qs;
    // Control characters would act on a terminal or break up a log line, so each is shown as a
    // visible backslash, an x and two digits: the tab becomes \x09.
    QTest::newRow("control characters escaped")
        << QByteArray("404 Not\x1B[2J\tFound\x7F") << u"404 Not\\x1B[2J\\x09Found\\x7F"_qs;
    // On its own 85 is not valid UTF-8, and in ISO-8859-1 it is a control character, so both rules
    // apply one after the other.
    QTest::newRow("ISO-8859-1 control escaped") << QByteArray("500 \x85") << u"500 \\x85"_qs;
    // The limit counts characters and not bytes: 4 + 196 is 200 characters, yet 4 + 2 * 196 = 396
    // bytes, and nothing is cut.
    QTest::newRow("200 characters of two bytes each")
        << "404 " + QByteArray(196, 'x').replace('x', "\xC3\xA9")
        << "404 " + QString(196, u'\u00E9');
}

void TestHttpClient::reasonPhraseReadsInItsOwnCharset()
{
    QFETCH(QByteArray, statusText);
    QFETCH(QString, shown);
    HttpResponse response;
    // The status alone decides that the call throws, while the text only supplies the message, so
    // rows whose text begins with 500 work as well.
    response.status = 404;
    response.statusText = statusText.toStdString();
    try {
        requireSuccess(response);
        QFAIL("a 404 passed");
    } catch (const HttpStatusError& error) {
        // Whatever charset the server used, what() gives UTF-8.
        QCOMPARE(QString::fromUtf8(error.what()), shown);
    }
}

void TestHttpClient::requireSuccessCutsGiantReasonPhrase()
{
    HttpResponse response;
    response.status = 404;
    response.statusText = "404 " + std::string(90'000, 'N');
    // The macro checks the type of the exception but gives no access to it, so the call is
    // repeated below to read the message.
    QVERIFY_THROWS_EXCEPTION(HttpStatusError, requireSuccess(response));
    try {
        requireSuccess(response);
    } catch (const HttpStatusError& error) {
        // The first 200 characters remain, "404 " and 196 letters, followed by three dots.
        QCOMPARE(std::string(error.what()), "404 " + std::string(196, 'N') + "...");
    }
}

void TestHttpClient::requireSuccessCases()
{
    QFETCH(int, status);
    QFETCH(QByteArray, statusText);
    QFETCH(bool, hasLocation);
    QFETCH(bool, succeeds);

    HttpResponse response;
    response.status = status;
    response.statusText = statusText.toStdString();
    response.hasLocation = hasLocation;
    try {
        requireSuccess(response);
        // Reached only when nothing was thrown, so it fails for a row that should have been
        // refused. The catch block checks the opposite case.
        QVERIFY(succeeds);
    } catch (const HttpStatusError& error) {
        QVERIFY2(!succeeds, error.what());
        QCOMPARE(std::string(error.what()), statusText.toStdString());
        // Callers may catch the general Error type; the message has to be the same through that
        // reference.
        const Error& base = error;
        QCOMPARE(std::string(base.what()), statusText.toStdString());
    }
}

// Covers responses that end early, make no sense or grow too large. The split matters: a
// connection lost within the body is Truncated, a reset before any answer is Other, and a close
// without an answer is Protocol.
void TestHttpClient::brokenResponses_data()
{
    QTest::addColumn<QByteArray>("response");
    QTest::addColumn<int>("resetAfter"); // -1: send everything, then close
    QTest::addColumn<qulonglong>("maxBodyBytes");
    QTest::addColumn<HttpFailure>("failure");
    // A part of the expected message. It is left empty where the wording is not pinned down.
    QTest::addColumn<QByteArray>("detail");
    QTest::addColumn<bool>("toFile");

    const qulonglong noLimit = 16 * 1024 * 1024;
    // A body of 100 bytes at the end of the response. Leaving out the last 60 bytes of the whole
    // therefore sends the headers and the first 40 bytes of the body before the reset.
    const QByteArray longBody =
        QByteArray::fromStdString(httpResponseBytes("200 OK", std::string(100, 'b')));
    struct Row {
        const char* name;
        QByteArray response;
        int resetAfter;
        qulonglong maxBodyBytes;
        HttpFailure failure;
        QByteArray detail;
    };
    // In the first row 10 bytes are announced and 4 arrive, hence "6 bytes remaining". In the
    // chunked row over the limit, 5 bytes still fit into 8 and the next 5 do not, so the limit is
    // passed in the middle of the body, with no total announced beforehand. The error numbers 104
    // and, further down, 111 are those of Linux.
    const Row rows[] = {
        {"body shorter than Content-Length",
         "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabcd", -1, noLimit, HttpFailure::Truncated,
         "6 bytes remaining"},
        {"error status with short body", "HTTP/1.1 404 Not Found\r\nContent-Length: 10\r\n\r\nab",
         -1, noLimit, HttpFailure::Truncated, ""},
        {"chunk cut short", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab", -1,
         noLimit, HttpFailure::Truncated, ""},
        {"last chunk missing", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n",
         -1, noLimit, HttpFailure::Truncated, ""},
        {"chunk size not hexadecimal",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nab\r\n0\r\n\r\n", -1, noLimit,
         HttpFailure::Truncated, ""},
        {"reset mid-body", longBody, int(longBody.size()) - 60, noLimit, HttpFailure::Truncated,
         "Connection reset by peer (error 104)"},
        {"reset before any answer", longBody, 0, noLimit, HttpFailure::Other,
         "Connection reset by peer (error 104)"},
        {"closed without an answer", "", -1, noLimit, HttpFailure::Protocol, ""},
        {"not HTTP", "hello there\r\n\r\n", -1, noLimit, HttpFailure::Protocol, ""},
        {"one byte over the limit",
         QByteArray::fromStdString(httpResponseBytes("200 OK", "123456789")), -1, 8,
         HttpFailure::TooLarge, "larger than 8 bytes"},
        {"chunked over the limit",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n12345\r\n5\r\n6789a\r\n0\r\n\r\n",
         -1, 8, HttpFailure::TooLarge, "larger than 8 bytes"},
        {"close delimited over the limit", "HTTP/1.1 200 OK\r\n\r\n123456789", -1, 8,
         HttpFailure::TooLarge, "larger than 8 bytes"},
    };
    for (const Row& row : rows) {
        for (const bool toFile : {false, true}) {
            const QByteArray name = QByteArray(row.name) + (toFile ? " (file)" : " (memory)");
            QTest::newRow(name.constData()) << row.response << row.resetAfter << row.maxBodyBytes
                                            << row.failure << row.detail << toFile;
        }
    }
}

void TestHttpClient::brokenResponses()
{
    QFETCH(QByteArray, response);
    QFETCH(int, resetAfter);
    QFETCH(qulonglong, maxBodyBytes);
    QFETCH(HttpFailure, failure);
    QFETCH(QByteArray, detail);
    QFETCH(bool, toFile);

    QTemporaryDir folder;
    const QString file = folder.filePath("map.png");
    ScriptedHttpServer server;
    // A negative value picks the plain answer; 0 is a real position and means a reset before the
    // first byte.
    server.enqueue(resetAfter < 0 ? ScriptedResponse::send(response.toStdString())
                                  : ScriptedResponse::resetAfterBytes(response.toStdString(),
                                                                      std::size_t(resetAfter)));
    HttpClient client;
    HttpRequest request = direct(server);
    request.maxBodyBytes = maxBodyBytes;
    if (toFile)
        request.bodyFile = file.toStdString();

    const auto result = fetch(client, request);
    QVERIFY(result);
    QCOMPARE(result->failure, failure);
    QVERIFY2(isOneLine(result->message), result->message.c_str());
    // The message has to name the peer, so that a failure can be traced to a server from the log
    // alone.
    QVERIFY2(result->message.find("127.0.0.1 port " + std::to_string(server.port())) !=
                 std::string::npos,
             result->message.c_str());
    // An empty detail is found in every text, so those rows check nothing here.
    QVERIFY2(result->message.find(detail.toStdString()) != std::string::npos,
             result->message.c_str());
    if (toFile) {
        // The file stays after a failure, perhaps with part of the body in it; removing it is up
        // to the caller. It must be closed, though.
        QVERIFY(QFile::exists(file));
        QCOMPARE(descriptorsOpenOn(file), 0);
    }
}

void TestHttpClient::idleTimeout_data()
{
    QTest::addColumn<bool>("headersFirst");
    QTest::newRow("no answer at all") << false;
    QTest::newRow("silence in the middle of the body") << true;
}

void TestHttpClient::idleTimeout()
{
    QFETCH(bool, headersFirst);

    ScriptedHttpServer server;
    // The true argument keeps the connection open after the text is sent. Otherwise the close
    // after 3 of 100 bytes would be reported as a truncated body and not as silence.
    server.enqueue(headersFirst ? ScriptedResponse::send(
                                      "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc", true)
                                : ScriptedResponse::silent());
    HttpClient client;
    // The first value limits connecting, the second the silence afterwards.
    client.setTimeouts(5s, 300ms);

    const auto result = fetch(client, direct(server));
    QVERIFY(result);
    QCOMPARE(result->failure, HttpFailure::Timeout);
    QCOMPARE(result->message, "No data from 127.0.0.1 port " + std::to_string(server.port()) +
                                  " for 300 ms");
    QCOMPARE(server.requests().size(), std::size_t(1));
    // The client has to drop the connection after a time-out. The server learns of it through the
    // event loop, so the check is repeated for a while.
    QTRY_VERIFY(server.closedByPeer(0));
}

void TestHttpClient::slowButSteadyResponseIsNotIdle()
{
    // Takes far longer in total than the idle time-out, but never pauses that long.
    ScriptedHttpServer server;
    const std::string body(30, 's');
    // Four bytes at a time with pauses of 60 ms, a small part of the idle time-out of 1 s. The
    // transfer survives only if each piece that arrives starts the idle time anew.
    server.enqueue(ScriptedResponse::trickle(httpResponseBytes("200 OK", body), 4, 60ms));
    HttpClient client;
    client.setTimeouts(5s, 1s);

    const auto result = fetch(client, direct(server));
    QVERIFY(result);
    QVERIFY2(result->failure == HttpFailure::None, result->message.c_str());
    QCOMPARE(result->response.body, body);
}

// A peer that keeps sending a little never trips the idle time-out, so a second limit watches the
// average speed.
void TestHttpClient::lowSpeedLimit_data()
{
    QTest::addColumn<int>("percentOfLimit");
    QTest::addColumn<bool>("fails");
    QTest::newRow("just under the limit") << 90 << true;
    // Far enough above that a busy machine cannot slow the server below the limit.
    QTest::newRow("well above the limit") << 400 << false;
}

void TestHttpClient::lowSpeedLimit()
{
    QFETCH(int, percentOfLimit);
    QFETCH(bool, fails);

    constexpr auto kWindow = 2s;
    constexpr auto kPause = 50ms;
    // Bytes sent per pause, and a body that takes twice the window to send.
    const auto piece = std::size_t(HttpClient::kLowSpeedBytesPerSecond * percentOfLimit / 100 *
                                   kPause.count() / 1000);
    // Sends 2 * 2 s / 50 ms = 80 pieces. At 1024 bytes per second, 90 percent comes to 46 bytes
    // per pause after the integer divisions, 3680 in all, and 400 percent to 204 bytes, 16320 in
    // all.
    const std::string body(piece * (2 * kWindow / kPause), 'b');
    ScriptedHttpServer server;
    server.enqueue(ScriptedResponse::trickle(httpResponseBytes("200 OK", body), piece, kPause));
    HttpClient client;
    // The idle time-out is longer than the speed window, so it cannot end the transfer first and
    // hide the limit under test.
    client.setTimeouts(5s, 5s);
    client.setLowSpeedTime(kWindow);

    QElapsedTimer clock;
    clock.start();
    const auto result = fetch(client, direct(server));
    QVERIFY(result);
    if (!fails) {
        QVERIFY2(result->failure == HttpFailure::None, result->message.c_str());
        QCOMPARE(result->response.body, body);
        return;
    }
    QCOMPARE(result->failure, HttpFailure::Timeout);
    QCOMPARE(result->message, "The transfer from 127.0.0.1 port " + std::to_string(server.port()) +
                                  " stayed below 1024 bytes per second for 2 seconds");
    // The window counts from the request; libcurl looks once a second.
    QVERIFY2(clock.elapsed() >= 2000, qPrintable(QString::number(clock.elapsed())));
    // The upper bound leaves room for the checks once a second and for a busy machine, while still
    // showing that the limit does end the transfer.
    QVERIFY2(clock.elapsed() < 6000, qPrintable(QString::number(clock.elapsed())));
    QTRY_VERIFY(server.closedByPeer(0));
}

// Aborts one transfer that is under way and one request that has already failed but has not
// reported it. Neither may call its completion afterwards.
void TestHttpClient::abortAllStopsEverything()
{
    QTemporaryDir folder;
    const QString file = folder.filePath("map.png");
    ScriptedHttpServer server;
    server.route("/silent", ScriptedResponse::silent());
    server.route("/", ScriptedResponse::ok("page"));
    HttpClient client;
    HttpRequest running = direct(server, "/silent");
    running.bodyFile = file.toStdString();
    const auto waiting = start(client, running);
    // Waits until the server has the request, so that the transfer is really running and its file
    // open when it is aborted.
    QTRY_COMPARE(server.requests().size(), std::size_t(1));
    QCOMPARE(descriptorsOpenOn(file), 1);
    // Ended already; its completion only waits for the event loop.
    HttpRequest failed = direct(server);
    // Folders cannot be created under /proc, not even by root, so creating this file fails
    // everywhere.
    failed.bodyFile = "/proc/no-such-folder/map.png";
    const auto queued = start(client, failed);

    // The event loop has not run since the second start, so that completion is still waiting at
    // this point.
    client.abortAll();
    // Checked without running the event loop in between: abortAll has to close the file before it
    // returns.
    QCOMPARE(descriptorsOpenOn(file), 0);
    QTRY_VERIFY(server.closedByPeer(0));
    // Gives a completion that was wrongly left in the queue time to run before the counts are
    // checked.
    QTest::qWait(100);
    QCOMPARE(waiting->calls, 0);
    QCOMPARE(queued->calls, 0);

    // The client goes on working.
    const auto next = fetch(client, direct(server));
    QVERIFY(next);
    QCOMPARE(next->response.body, std::string("page"));
}

void TestHttpClient::connectTimeout()
{
    FullBacklog unreachable;
    QVERIFY(unreachable.port() != 0);
    HttpClient client;
    // The idle limit of 30 s is longer than fetch waits, so only the connect limit can deliver a
    // result in time.
    client.setTimeouts(300ms, 30s);
    HttpRequest request;
    request.url = "http://127.0.0.1:" + std::to_string(unreachable.port()) + "/";
    request.hostHeader = "127.0.0.1";

    const auto result = fetch(client, request);
    QVERIFY(result);
    QCOMPARE(result->failure, HttpFailure::Timeout);
    QCOMPARE(result->message, "Could not connect to 127.0.0.1 port " +
                                  std::to_string(unreachable.port()) + " within 300 ms");
}

void TestHttpClient::connectionRefused_data()
{
    QTest::addColumn<bool>("viaProxy");
    QTest::newRow("server") << false;
    QTest::newRow("proxy") << true;
}

void TestHttpClient::connectionRefused()
{
    QFETCH(bool, viaProxy);

    // Used for both rows: in one it is the server's port, in the other the proxy's.
    const int port = closedPort();
    QVERIFY(port != 0);
    HttpClient client;
    HttpRequest request;
    request.url = viaProxy ? "http://maps.invalid/page" : "http://127.0.0.1:" + std::to_string(port);
    request.hostHeader = "maps.invalid";
    if (viaProxy) {
        request.proxyHost = "127.0.0.1";
        request.proxyPort = port;
    }

    const auto result = fetch(client, request);
    QVERIFY(result);
    QCOMPARE(result->failure, HttpFailure::Connect);
    // Even when the URL names maps.invalid, the message has to name the proxy, as that is the
    // machine that refused.
    QCOMPARE(result->message, "Could not connect to 127.0.0.1 port " + std::to_string(port) +
                                  ": Connection refused (error 111)");
}

// These requests are turned down before a connection is made, because sending them would give a
// malformed request or one this client has no means to make.
void TestHttpClient::unusableAddresses_data()
{
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<QByteArray>("hostHeader");

    // {server} stands for the scripted server's "127.0.0.1:<port>".
    QTest::newRow("blank in the query") << QByteArray("http://{server}/a?b=1 2")
                                        << QByteArray("maps.test");
    // A line break would end the request line early and make the rest of the address a header of
    // its own. The next row does the same with the Host value.
    QTest::newRow("line break in the address") << QByteArray("http://{server}/a\r\nX-Evil: 1")
                                               << QByteArray("maps.test");
    QTest::newRow("line break in the Host value") << QByteArray("http://{server}/")
                                                  << QByteArray("maps.test\r\nX-Evil: 1");
    QTest::newRow("https") << QByteArray("https://{server}/") << QByteArray("maps.test");
    QTest::newRow("ftp") << QByteArray("ftp://{server}/") << QByteArray("maps.test");
    QTest::newRow("no scheme separator") << QByteArray("http:{server}") << QByteArray("maps.test");
    // The slash counts as part of the target, so with kMaxTargetBytes letters after it the target
    // is one byte over the limit.
    QTest::newRow("target one byte too long")
        << "http://{server}/" + QByteArray(int(HttpClient::kMaxTargetBytes), 'x')
        << QByteArray("maps.test");
}

void TestHttpClient::unusableAddresses()
{
    QFETCH(QByteArray, url);
    QFETCH(QByteArray, hostHeader);

    ScriptedHttpServer server;
    HttpClient client;
    HttpRequest request;
    request.url = replaced(url.toStdString(), "{server}", server.authority());
    request.hostHeader = hostHeader.toStdString();

    const auto result = fetch(client, request);
    QVERIFY(result);
    // The refusal comes through the completion like any other failure, so callers need no second
    // way of handling errors.
    QCOMPARE(result->failure, HttpFailure::Other);
    QVERIFY2(isOneLine(result->message), result->message.c_str());
    // The server is listening at the address in question, so a request that did get out would be
    // noticed here.
    QCOMPARE(server.connectionCount(), 0);
}

void TestHttpClient::invalidProxySettings_data()
{
    QTest::addColumn<QByteArray>("proxyHost");
    QTest::addColumn<int>("proxyPort"); // 0: the scripted server's port
    QTest::addColumn<HttpFailure>("failure");

    QTest::newRow("credentials in the host") << QByteArray("user@127.0.0.1") << 0
                                             << HttpFailure::Resolve;
    QTest::newRow("scheme in the host") << QByteArray("socks5h//127.0.0.1") << 0
                                        << HttpFailure::Resolve;
    QTest::newRow("blank in the host") << QByteArray("127.0.0.1 ") << 0 << HttpFailure::Resolve;
    QTest::newRow("port zero") << QByteArray("127.0.0.1") << -1 << HttpFailure::Connect;
    QTest::newRow("negative port") << QByteArray("127.0.0.1") << -80 << HttpFailure::Connect;
    // One above the highest port, 65535. Cut to 16 bits it would become 0.
    QTest::newRow("port too large") << QByteArray("127.0.0.1") << 65536 << HttpFailure::Connect;
}

void TestHttpClient::invalidProxySettings()
{
    QFETCH(QByteArray, proxyHost);
    QFETCH(int, proxyPort);
    QFETCH(HttpFailure, failure);

    ScriptedHttpServer server;
    HttpClient client;
    HttpRequest request = direct(server);
    request.proxyHost = proxyHost.toStdString();
    // In the table 0 is taken to mean the server's port, so a real port of 0 is written there as
    // -1. The values -80 and 65536 pass through as they are.
    request.proxyPort = proxyPort == 0 ? server.port() : proxyPort == -1 ? 0 : proxyPort;

    const auto result = fetch(client, request);
    QVERIFY(result);
    QCOMPARE(result->failure, failure);
    QVERIFY2(isOneLine(result->message), result->message.c_str());
    QCOMPARE(server.connectionCount(), 0);
}

void TestHttpClient::bodyFileCannotBeCreated_data()
{
    QTest::addColumn<QString>("relativePath");
    // The text that follows the path in the message. Where it is empty, the message has to end
    // with the path.
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing folder") << "no such folder/map.png" << "";
    QTest::newRow("a folder") << "folder" << ": it is a directory";
    QTest::newRow("link to a file") << "link" << ": it is a symbolic link";
    // Opening such a link in order to create a file would create its target, so the test also
    // checks that the target does not appear.
    QTest::newRow("link to nothing") << "dangling" << ": it is a symbolic link";
    // Opening a pipe for writing normally blocks until somebody reads from it, which would stop
    // the whole event loop.
    QTest::newRow("named pipe without a reader") << "pipe" << ": it is not a regular file";
    // With a reader in place, opening the pipe would succeed, so this row can fail only because of
    // the kind of file found.
    QTest::newRow("named pipe with a reader") << "read pipe" << ": it is not a regular file";
    QTest::newRow("read-only file") << "read-only" << "";
}

// What is at the name is left as it was, and nothing is asked of the server.
void TestHttpClient::bodyFileCannotBeCreated()
{
    QFETCH(QString, relativePath);
    QFETCH(QString, reason);

    QTemporaryDir root;
    const QDir dir(root.path());
    // Everything is set up for every row although each row uses one entry; the checks at the end
    // can then be the same for all of them.
    QVERIFY(dir.mkdir("folder"));
    QVERIFY(writeFile(dir.filePath("target"), "the link's target"));
    QVERIFY(QFile::link(dir.filePath("target"), dir.filePath("link")));
    QVERIFY(QFile::link(dir.filePath("absent"), dir.filePath("dangling")));
    QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath("pipe")).constData(), 0600), 0);
    QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath("read pipe")).constData(), 0600), 0);
    // Without O_NONBLOCK this call would itself wait for a writer.
    const int reader =
        ::open(QFile::encodeName(dir.filePath("read pipe")).constData(), O_RDONLY | O_NONBLOCK);
    QVERIFY(reader >= 0);
    QVERIFY(writeFile(dir.filePath("read-only"), "kept"));
    QVERIFY(QFile::setPermissions(dir.filePath("read-only"), QFile::ReadOwner));
    const PermissionChecksEnforced permissionChecks;
    // Tries out whether the permission has any effect here. Opening for writing empties the file
    // if it succeeds, so the test could not go on to look for "kept" and has to skip.
    if (relativePath == "read-only" && QFile(dir.filePath("read-only")).open(QIODevice::WriteOnly))
        QSKIP("file permissions cannot be enforced on this thread");

    const std::string path = root.filePath(relativePath).toStdString();
    ScriptedHttpServer server;
    server.route("/", ScriptedResponse::ok("page"));
    HttpClient client;
    HttpRequest request = direct(server);
    request.bodyFile = path;

    const auto result = fetch(client, request);
    QVERIFY(result);
    QCOMPARE(result->failure, HttpFailure::CreateFile);
    QCOMPARE(result->message, "Cannot create file " + path + reason.toStdString());
    // Would differ if the client had written through the link.
    QCOMPARE(fileBytes(dir.filePath("target")).toStdString(), std::string("the link's target"));
    QVERIFY(!QFileInfo::exists(dir.filePath("absent")));
    char piped = 0;
    // A result of 0 means end of file: nothing was written and nobody holds the writing end. Had
    // the client left the pipe open, the call would return -1, and with data in the pipe it would
    // return 1.
    QCOMPARE(::read(reader, &piped, 1), ssize_t{0});
    ::close(reader);
    QCOMPARE(fileBytes(dir.filePath("read-only")).toStdString(), std::string("kept"));

    // A request made afterwards is the first the server ever sees.
    const auto next = fetch(client, direct(server));
    QVERIFY(next);
    QCOMPARE(next->response.body, std::string("page"));
    // The one connection belongs to the second request, so the failed one never got as far as
    // connecting.
    QCOMPARE(server.connectionCount(), 1);
    QCOMPARE(server.requests().size(), std::size_t(1));
}

void TestHttpClient::bodyFileIsTruncatedBeforeConnecting()
{
    QTemporaryDir folder;
    const QString file = folder.filePath("map.png");
    // Old content that has to be gone afterwards even though no new content ever arrives.
    QVERIFY(writeFile(file, "an older and much longer picture"));
    HttpClient client;
    HttpRequest request;
    request.url = "http://127.0.0.1:" + std::to_string(closedPort()) + "/map.png";
    request.hostHeader = "127.0.0.1";
    request.bodyFile = file.toStdString();

    const auto result = fetch(client, request);
    QVERIFY(result);
    QCOMPARE(result->failure, HttpFailure::Connect);
    // The connection was refused and the file is empty nevertheless, which shows that it is opened
    // and emptied first. A failed request therefore costs the caller the previous content.
    QCOMPARE(fileBytes(file).toStdString(), std::string());
    QCOMPARE(descriptorsOpenOn(file), 0);
}

void TestHttpClient::bodyFileIsClosedAfterSuccess()
{
    QTemporaryDir folder;
    const QString file = folder.filePath("map.png");
    // Longer than the new body, so an end of the old content left standing behind "PNG" would
    // show.
    QVERIFY(writeFile(file, "an older and much longer picture"));
    ScriptedHttpServer server;
    server.route("/map.png", ScriptedResponse::ok("PNG", "image/png"));
    HttpClient client;
    HttpRequest request = direct(server, "/map.png");
    request.bodyFile = file.toStdString();

    auto result = fetch(client, request);
    QVERIFY(result);
    QCOMPARE(result->failure, HttpFailure::None);
    QCOMPARE(fileBytes(file).toStdString(), std::string("PNG"));
    QCOMPARE(descriptorsOpenOn(file), 0);

    // Nothing holds the file: it can be moved away and written again at once.
    const QString moved = folder.filePath("moved.png");
    QVERIFY(QFile::rename(file, moved));
    QVERIFY(QFile::rename(moved, file));
    // The same request object is used again, this time over the file the first run wrote.
    result = fetch(client, request);
    QVERIFY(result);
    QCOMPARE(result->failure, HttpFailure::None);
    QCOMPARE(fileBytes(file).toStdString(), std::string("PNG"));
    QCOMPARE(descriptorsOpenOn(file), 0);
}

// Mixes outcomes that are known at once, such as a file that cannot be created, with ones that
// need the network; the completion has to behave the same for both.
void TestHttpClient::completionRunsOnceAndLater_data()
{
    QTest::addColumn<QByteArray>("outcome");
    QTest::newRow("success") << QByteArray("success");
    QTest::newRow("status failure") << QByteArray("404");
    QTest::newRow("connection refused") << QByteArray("refused");
    QTest::newRow("file not created") << QByteArray("file");
    QTest::newRow("invalid proxy") << QByteArray("proxy");
    QTest::newRow("idle time-out") << QByteArray("silent");
}

void TestHttpClient::completionRunsOnceAndLater()
{
    QFETCH(QByteArray, outcome);

    ScriptedHttpServer server;
    server.route("/", ScriptedResponse::ok("page"));
    server.route("/missing", ScriptedResponse::send(httpResponseBytes("404 Not Found", "")));
    server.route("/silent", ScriptedResponse::silent());
    HttpClient client;
    // The idle time-out is short so that the silent row ends soon.
    client.setTimeouts(5s, 200ms);
    HttpRequest request = direct(server);
    if (outcome == "404")
        request = direct(server, "/missing");
    else if (outcome == "refused")
        request.url = "http://127.0.0.1:" + std::to_string(closedPort()) + "/";
    else if (outcome == "file")
        request.bodyFile = "/proc/no-such-folder/map.png";
    else if (outcome == "proxy")
        request.proxyHost = "no@such";
    else if (outcome == "silent")
        request = direct(server, "/silent");

    const auto calls = start(client, request);
    // The completion must not run inside get, even when the failure is already known, so that a
    // caller can finish its own set-up first.
    QCOMPARE(calls->calls, 0);
    QTRY_COMPARE_WITH_TIMEOUT(calls->calls, 1, kWaitMs);
    // Longer than the idle time-out of 200 ms, so a timer left running after the end would have
    // its chance to call the completion again.
    QTest::qWait(300);
    QCOMPARE(calls->calls, 1);
}

void TestHttpClient::eventLoopRunsDuringTransfer()
{
    ScriptedHttpServer server;
    const std::string body(20, 't');
    server.enqueue(ScriptedResponse::trickle(httpResponseBytes("200 OK", body), 2, 50ms));
    HttpClient client;

    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
    // A dozen pauses of 50 ms make 600 ms, time for about 60 ticks of 10 ms. Asking for 10 leaves
    // a wide margin on a slow machine.
    ticker.start(10ms);
    // Starts below any real count, so a completion that never ran cannot pass for one that did.
    int ticksAtEnd = -1;
    const auto outcome = std::make_shared<Outcome>();
    // Calls get directly and not through start, because the number of ticks has to be read at the
    // very moment of completion.
    client.get(direct(server), [&ticks, &ticksAtEnd, outcome](HttpResult result) {
        ticksAtEnd = ticks;
        ++outcome->calls;
        outcome->result = std::move(result);
    });
    QTRY_COMPARE_WITH_TIMEOUT(outcome->calls, 1, kWaitMs);
    ticker.stop();

    QCOMPARE(outcome->result.response.body, body);
    // The response needs at least a dozen pauses of 50 ms; a blocked loop would not tick.
    QVERIFY2(ticksAtEnd >= 10, qPrintable(QString::number(ticksAtEnd)));
}

void TestHttpClient::connectionsAreReusedUnlessFresh()
{
    ScriptedHttpServer server;
    // The true argument leaves the connection open after each answer; without that there would be
    // nothing to reuse.
    for (int i = 0; i < 3; ++i)
        server.enqueue(ScriptedResponse::send(httpResponseBytes("200 OK", "kept"), true));
    HttpClient client;

    for (int i = 0; i < 2; ++i) {
        const auto result = fetch(client, direct(server));
        QVERIFY(result);
        QCOMPARE(result->response.body, std::string("kept"));
    }
    // Two requests over one connection, which the client still holds open while idle.
    QCOMPARE(server.connectionCount(), 1);
    QVERIFY(!server.closedByPeer(0));

    HttpRequest fresh = direct(server);
    fresh.freshConnection = true;
    const auto result = fetch(client, fresh);
    QVERIFY(result);
    QCOMPARE(result->response.body, std::string("kept"));
    QCOMPARE(server.connectionCount(), 2);
    // Connections are numbered from 0, so 1 is the second one.
    QCOMPARE(server.requests().back().connection, 1);
    // Asking for a fresh connection also gets rid of the idle one.
    QTRY_VERIFY(server.closedByPeer(0));
}

void TestHttpClient::freshConnectionWhileAnotherTransferRuns()
{
    ScriptedHttpServer server;
    ScriptedHttpServer slow;
    server.route("/", ScriptedResponse::send(httpResponseBytes("200 OK", "kept"), true));
    slow.route("/", ScriptedResponse::silent());
    HttpClient client;

    const auto first = fetch(client, direct(server));
    QVERIFY(first);
    // Set up before the request starts, so that the signal cannot be missed.
    QSignalSpy received(&slow, &ScriptedHttpServer::requestReceived);
    const auto waiting = start(client, direct(slow));
    // From here on another transfer is in progress, which is what sets this test apart from the
    // one before.
    QVERIFY(received.wait(kWaitMs));

    // The idle connection to `server` could be reused, but must not be.
    HttpRequest fresh = direct(server);
    fresh.freshConnection = true;
    const auto result = fetch(client, fresh);
    QVERIFY(result);
    QCOMPARE(result->response.body, std::string("kept"));
    QCOMPARE(server.connectionCount(), 2);
    QCOMPARE(server.requests().back().connection, 1);
    // Making a fresh connection must not disturb or end the transfer that is still waiting.
    QCOMPARE(waiting->calls, 0);
}

// A completion calls get on the same client while that client is still delivering the first
// result, so the client's own records have to be in order before it calls out.
void TestHttpClient::completionMayStartTheNextRequest()
{
    ScriptedHttpServer server;
    server.route("/page", ScriptedResponse::ok("var imagename = \"/map.png\";"));
    server.route("/map.png", ScriptedResponse::ok("PNG", "image/png"));
    HttpClient client;

    std::vector<std::string> bodies;
    client.get(direct(server, "/page"), [&](HttpResult page) {
        bodies.push_back(page.response.body);
        client.get(direct(server, "/map.png"),
                   [&](HttpResult image) { bodies.push_back(image.response.body); });
    });
    QTRY_COMPARE_WITH_TIMEOUT(bodies.size(), std::size_t(2), kWaitMs);
    QCOMPARE(bodies[0], std::string("var imagename = \"/map.png\";"));
    QCOMPARE(bodies[1], std::string("PNG"));
}

void TestHttpClient::transfersRunSideBySide()
{
    ScriptedHttpServer slow;
    ScriptedHttpServer quick;
    slow.enqueue(ScriptedResponse::silent());
    quick.enqueue(ScriptedResponse::ok("quick"));
    HttpClient client;
    // The slow server never answers, so its transfer ends by the idle time-out of 1 s. The quick
    // one has to be done before that.
    client.setTimeouts(5s, 1s);

    QSignalSpy received(&slow, &ScriptedHttpServer::requestReceived);
    const auto waiting = start(client, direct(slow));
    QVERIFY(received.wait(kWaitMs));
    const auto result = fetch(client, direct(quick));
    QVERIFY(result);
    QCOMPARE(result->response.body, std::string("quick"));
    // If transfers were handled one after the other, the slow one would have had to end before the
    // quick one could be answered.
    QCOMPARE(waiting->calls, 0);
    QTRY_COMPARE_WITH_TIMEOUT(waiting->calls, 1, kWaitMs);
    QCOMPARE(waiting->result.failure, HttpFailure::Timeout);
}

void TestHttpClient::destructionAbortsWithoutCompletion()
{
    QTemporaryDir folder;
    const QString file = folder.filePath("map.png");
    ScriptedHttpServer server;
    server.enqueue(ScriptedResponse::silent());
    // Held by pointer so that the test can pick the moment of destruction.
    auto client = std::make_unique<HttpClient>();
    HttpRequest running = direct(server);
    running.bodyFile = file.toStdString();
    const auto waiting = start(*client, running);
    QTRY_COMPARE(server.requests().size(), std::size_t(1));
    QCOMPARE(descriptorsOpenOn(file), 1);

    // This one has failed already; its completion is only waiting for the event loop.
    HttpRequest failed = direct(server);
    failed.bodyFile = "/proc/no-such-folder/map.png";
    const auto queued = start(*client, failed);

    // The two Outcome objects outlive the client because the test holds a share of each, so their
    // counts can still be read afterwards.
    client.reset();
    QCOMPARE(descriptorsOpenOn(file), 0);
    QTRY_VERIFY(server.closedByPeer(0));
    QTest::qWait(100);
    QCOMPARE(waiting->calls, 0);
    QCOMPARE(queued->calls, 0);
}

// Goes through many ways for a transfer to end and compares the number of open descriptors after
// two equal rounds.
void TestHttpClient::noDescriptorLeaks()
{
    QTemporaryDir folder;
    // Server and client live inside the lambda, so each round also covers their destruction. It
    // returns a bool because the Qt Test macros leave with a plain return, which does not fit a
    // function that has a result.
    const auto exercise = [&] {
        ScriptedHttpServer server;
        server.route("/ok", ScriptedResponse::ok("ok"));
        server.route("/reset", ScriptedResponse::resetAfterBytes(
                                   httpResponseBytes("200 OK", std::string(50, 'r')), 30));
        server.route("/short", ScriptedResponse::send("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n1"));
        server.route("/silent", ScriptedResponse::silent());
        server.route("/kept", ScriptedResponse::send(httpResponseBytes("200 OK", "k"), true));
        HttpClient client;
        client.setTimeouts(5s, 200ms);
        // Six targets, each into memory and into a file, make 12 requests. The target that keeps
        // its connection comes twice in a row, so reuse is part of the round.
        for (const char* target : {"/ok", "/reset", "/short", "/silent", "/kept", "/kept"}) {
            for (const bool toFile : {false, true}) {
                HttpRequest request = direct(server, target);
                if (toFile)
                    request.bodyFile = folder.filePath("map.png").toStdString();
                // What kind of result comes back does not matter here, only that the request
                // ended.
                if (!fetch(client, request))
                    return false;
            }
        }
        HttpRequest refused;
        refused.url = "http://127.0.0.1:" + std::to_string(closedPort()) + "/";
        refused.hostHeader = "127.0.0.1";
        return fetch(client, refused).has_value();
    };
    // The first round lets libraries open what they keep for the whole process.
    QVERIFY(exercise());
    // Objects released with deleteLater keep their descriptors until this event is delivered, so
    // it is sent before each count.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const int before = openDescriptorCount();
    QVERIFY(exercise());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(openDescriptorCount(), before);
}

void TestHttpClient::throughRealProxy()
{
    const QString tinyproxy = QStandardPaths::findExecutable("tinyproxy");
    if (tinyproxy.isEmpty())
        QSKIP("tinyproxy is not installed (Debian package tinyproxy)");

    QTemporaryDir folder;
    // The port has to be chosen beforehand, because it goes into the proxy's configuration file.
    const int port = closedPort();
    QVERIFY(port != 0);
    const QString config = folder.filePath("tinyproxy.conf");
    QVERIFY(writeFile(config, QStringLiteral("Port %1\nListen 127.0.0.1\nTimeout 30\nAllow 127.0.0.1\n"
                                     "MaxClients 10\nLogLevel Info\nLogFile \"%2\"\nPidFile \"%3\"\n")
                          .arg(port)
                          .arg(folder.filePath("tinyproxy.log"), folder.filePath("tinyproxy.pid"))
                          .toUtf8()));
    QProcess proxy;
    // Declared right after the process, so that from here on every failing check also ends the
    // proxy.
    ProcessGuard guard{proxy};
    // Puts both output streams together, so that the message for a proxy that never listens shows
    // all it printed.
    proxy.setProcessChannelMode(QProcess::MergedChannels);
    // The -d option keeps tinyproxy in the foreground. As a daemon it would detach from this
    // process, and the guard could not end it.
    proxy.start(tinyproxy, {"-d", "-c", config});
    QVERIFY2(proxy.waitForStarted(5000), qPrintable(proxy.errorString()));
    // waitForStarted only says that the program runs, not that it listens yet, so connections are
    // tried until one succeeds.
    const bool listening = QTest::qWaitFor(
        [&] {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, quint16(port));
            return probe.waitForConnected(200);
        },
        kWaitMs);
    QVERIFY2(listening, proxy.readAll().constData());

    ScriptedHttpServer server;
    server.route("/cgi/map.dll", ScriptedResponse::ok("<html>through the proxy</html>"));
    HttpClient client;
    HttpRequest request;
    request.url = server.url("/cgi/map.dll?lat=47.5&zoom=3");
    request.hostHeader = "127.0.0.1";
    request.proxyHost = "127.0.0.1";
    request.proxyPort = port;
    QTemporaryDir sink;
    request.bodyFile = sink.filePath("map.png").toStdString();

    const auto result = fetch(client, request);
    QVERIFY(result);
    QVERIFY2(result->failure == HttpFailure::None, result->message.c_str());
    QCOMPARE(result->response.status, 200);
    QCOMPARE(fileBytes(sink.filePath("map.png")).toStdString(),
             std::string("<html>through the proxy</html>"));
    QCOMPARE(server.requests().size(), std::size_t(1));
    // The client sends the full URL, and the proxy passes on only the path and query; the query
    // has to come through unchanged.
    QCOMPARE(server.requests().front().target(), std::string("/cgi/map.dll?lat=47.5&zoom=3"));
}

// Makes a main function with an event loop but no graphical interface, so the tests run without a
// display. The include after it is needed because the Q_OBJECT class is defined in a source file
// and not in a header.
QTEST_GUILESS_MAIN(TestHttpClient)
#include "test_http_client.moc"
