/*
 * Runs Qt table tests in which a row pairs an arrangement of scripted loopback peers with the
 * outcome a map query must have. The FaultRig of a case starts out with a window and working
 * routes, and the row's Arrange then spoils one step. runCase() takes its memory baseline, starts
 * the query, waits for the window to be idle, and compares message boxes, request counts, open
 * files, event loop gaps and the picture. Expected texts carry placeholders such as {port},
 * because the rows are built before any rig has its ports. The matrix, proxy lookup and Escape
 * cases end in checkNextQueryWorks(), which puts the service right and queries again in the same
 * window.
 */
#include "decoding_limit.h"
#include "fault_png.h"
#include "fault_probe.h"
#include "main_window.h"
#include "png_loader.h"
#include "window_fixture.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QtTest>

#include <net/if.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <sstream>

using namespace std::chrono_literals;

// What a hostile server, proxy or page can do to one map query, through the real window.
// Every case must end in exactly the expected message (or none), with the window alive,
// "map.png" closed, memory bounded, and the next query working.

namespace {

// Short enough to keep silent cases brief, long enough for a loaded machine to keep up.
constexpr auto kConnectTimeout = 3s;
// The silent rows expect "for 1 second" in their message, so a change here must be matched there.
// It must also stay well above the 30 ms and 50 ms pauses of the trickled answers, or those would
// end as silence.
constexpr auto kIdleTimeout = 1s;
// Stands for the low-speed time where a case needs it short.
constexpr auto kLowSpeedTime = 2s;
// No case may take longer than this to end.
constexpr int kCaseBoundMs = 90'000;
// What a case may add to the resident size at its peak.
constexpr int64_t kMaxGrowthKiB = 100 * 1024;
// Longest the window may go without running its event loop where a case watches for it.
constexpr auto kMaxEventLoopGap = 1s;
// Longer than any client accepts: the server keeps sending until the client hangs up.
constexpr std::size_t kEndless = std::size_t{1} << 40;
// The unit of streamed bodies. It divides 16 MiB evenly into 256 blocks, and the semicolon page's
// 15 MiB into 240.
constexpr std::size_t kBlock = 64 * 1024;
// The middle of the 400 x 300 picture that a plain serveMap() gives, so the click lands on the
// map.
constexpr QPoint kMapCentre(200, 150);

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer keeps freed blocks in quarantine, so the resident size says nothing there.
constexpr bool kResidentSizeMeaningful = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The feature test has an #if of its own because a compiler without __has_feature cannot parse the
// call, even behind a false defined() in the same condition.
constexpr bool kResidentSizeMeaningful = false;
#else
constexpr bool kResidentSizeMeaningful = true;
#endif
#else
constexpr bool kResidentSizeMeaningful = true;
#endif

// The window, its scripted service, and the peers a case may need besides.
struct FaultRig {
    WindowFixture fixture;
    // Stands in for a proxy; anything sent here left the map service's host.
    ScriptedHttpServer proxy;
    // Hostile addresses name its port through {trap}; runCase() fails as soon as one request has
    // arrived here.
    ScriptedHttpServer trap;
    // Stays 0 when the probe in the constructor could not listen.
    quint16 closedPort = 0;

    FaultRig()
    {
        // Port 0 lets the system choose a free port. The probe stops listening when the
        // constructor ends, so a later connection to that number is refused rather than left
        // waiting.
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, 0))
            closedPort = probe.serverPort();
        // Set before a case is arranged, so an Arrange or a test may still replace them, as
        // escapeEndsQuery() does.
        fixture.form->http().setTimeouts(kConnectTimeout, kIdleTimeout);
        fixture.serveMap();
    }

    // Goes through the form's own field, as typing would. The text is not expanded here, so a
    // caller with placeholders calls expand() first.
    void setProxy(const std::string& authority)
    {
        fixture.form->proxyEdit->setText(QString::fromStdString(authority));
    }

    // Fills in the peers' ports: {port}, {proxy}, {trap}, {closed}.
    QString expand(QString text) const
    {
        // Plain text replacement, so text without placeholders comes back unchanged.
        return text.replace("{port}", QString::number(fixture.server.port()))
            .replace("{proxy}", QString::number(proxy.port()))
            .replace("{trap}", QString::number(trap.port()))
            .replace("{closed}", QString::number(closedPort));
    }

    // Latin-1 maps each byte to one character and back, and the length is passed along, so a NUL
    // or a CR LF in a hostile address survives the round trip.
    std::string expand(const std::string& text) const
    {
        return expand(QString::fromLatin1(text.data(), qsizetype(text.size()))).toLatin1().toStdString();
    }
};

using Arrange = std::function<void(FaultRig&)>;

// With ClickAfterQuery the expectation describes the click: the query before it must end without a
// message.
enum class Trigger {
    Query,           // press "Map Query"
    ClickAfterQuery, // a query that must succeed, then a click on the map
};

// Success means that no message box appears. Exact compares the whole text, Prefix just its start,
// for messages whose ending the table leaves open.
enum class Match { Success, Exact, Prefix };

// What runCase() compares once the window is idle. The text is expanded there, when the rig's
// ports are known. The type needs its default constructor because the test table keeps it in Qt's
// metatype system.
struct Expectation {
    Match match = Match::Success;
    QString text;
    // Requests the map service must have seen when the case ends; -1: not checked.
    int requests = -1;
    // On success: the picture shown, all of it in one colour; not checked when empty.
    QSize picture;
    // Compared with the whole 32-bit pixel, alpha included; qRgb() gives an opaque colour.
    QRgb colour = 0;
};

// The picture is left as a default QSize, which is empty, so its pixels are not looked at.
Expectation success(int requests)
{
    return {Match::Success, {}, requests, {}, 0};
}

// The text may hold placeholders; the message must equal it in full after expansion.
Expectation exact(const QString& text, int requests)
{
    return {Match::Exact, text, requests, {}, 0};
}

// For messages that go on with a detail the row does not fix.
Expectation prefix(const QString& text, int requests)
{
    return {Match::Prefix, text, requests, {}, 0};
}

// The request each route answers; the case goes wrong at that step.
constexpr char kStartRoute[] = "/";
constexpr char kPageRoute[] = "/map";
constexpr char kImageRoute[] = "/image.png";
// Requests made when the query ends at the start page, the page or the image.
constexpr int kAtStart = 1;
// The counts add up along the query: start page 1, map page 2, image 3. A count that is too high
// therefore shows a request that should not have been made.
constexpr int kAtPage = 2;
// Also the count for a click that must fail without sending anything: the query before it has
// already made all three requests.
constexpr int kAtImage = 3;

// A query that ends with this picture on show.
Expectation shows(QSize picture, QRgb colour)
{
    return {Match::Success, {}, kAtImage, picture, colour};
}

// Replaces the answer of one route and leaves the others as serveMap() set them. The response is
// copied into the lambda, which runs long after matrix_data() has returned; the route is kept as a
// pointer, so pass one of the constants above.
Arrange answer(const char* route, ScriptedResponse response)
{
    return [route, response](FaultRig& rig) { rig.fixture.server.route(route, response); };
}

// The bytes are the complete answer, status line and headers included, so a case can spoil any
// part of it.
Arrange send(const char* route, const std::string& bytes)
{
    return answer(route, ScriptedResponse::send(bytes));
}

// The page with `value` in the place of one variable; the value may name the rig's peers.
Arrange pageWith(std::string PageView::*field, std::string value)
{
    // The value is expanded when the case is arranged, not when the row is built, since the ports
    // belong to the rig.
    return [field, value](FaultRig& rig) {
        PageView view;
        view.*field = rig.expand(value);
        rig.fixture.server.route(kPageRoute, ScriptedResponse::ok(mapPage(view)));
    };
}

// The start page names the path of the next request, so a bad path must stop the query after one
// request.
Arrange startPageTo(std::string path)
{
    return [path](FaultRig& rig) {
        rig.fixture.server.route(kStartRoute, ScriptedResponse::ok(startPage(rig.expand(path))));
    };
}

// A status line, the headers and the blank line that ends them. Every header passed in must bring
// its own CR LF. A body can be appended to the result.
std::string status(const std::string& status, const std::string& headers = {})
{
    return "HTTP/1.1 " + status + "\r\n" + headers + "\r\n";
}

// The map page with the default values of PageView.
std::string page()
{
    return mapPage({});
}

// One flat colour in the usual 400 x 300 size; the cases that use it cut it short or declare a
// wrong length.
std::string image()
{
    return pngBytes(400, 300, qRgb(1, 2, 3));
}

// In 100 pieces, one every 30 ms: about three seconds, far longer than the window may stall,
// while each pause stays far below the idle time-out.
ScriptedResponse trickled(const std::string& bytes)
{
    constexpr std::size_t kPieces = 100;
    // Rounded up: 1234 bytes give pieces of 13, so 95 of them. Rounding down would give pieces of
    // 0 bytes for an answer shorter than 100.
    return ScriptedResponse::trickle(bytes, (bytes.size() + kPieces - 1) / kPieces, 30ms);
}

// For the 16 MiB page limit this sends 256 + 2 blocks, 128 KiB more than allowed. The division may
// drop a remainder, yet two extra blocks still put the body more than one block over.
ScriptedResponse oversized(std::size_t limit, const std::string& head)
{
    return ScriptedResponse::stream(head, std::string(kBlock, 'x'), limit / kBlock + 2);
}

// The same excess without a declared length, so it shows only by counting what arrives. A unit is
// one whole chunk: the size in hexadecimal (65536 is 10000), the data and a CR LF. The closing
// zero chunk makes the answer well formed, which leaves its size as the one thing wrong with it.
ScriptedResponse oversizedChunked(std::size_t limit)
{
    std::ostringstream size;
    size << std::hex << kBlock;
    return ScriptedResponse::stream(status("200 OK", "Transfer-Encoding: chunked\r\n"),
                                    size.str() + "\r\n" + std::string(kBlock, 'x') + "\r\n",
                                    limit / kBlock + 2, "0\r\n\r\n");
}

// Quoted in the expected message as 16777216 bytes, so it must equal the limit the window applies
// to pages. The image limit below comes from the loader's own constant instead.
constexpr std::size_t kPageLimit = 16 * 1024 * 1024;
constexpr auto kImageLimit = static_cast<std::size_t>(kMaxPngFileBytes);
// Whole MiB, the unit the loader's message uses.
constexpr uint64_t kDecodingLimitMiB = kMaxPngDecodingBytes / (1024 * 1024);

// The text is complete here, as it holds no placeholder for the rig.
QString tooLargePicture(uint32_t width, uint32_t height)
{
    return QStringLiteral("PNG image of %1 x %2 pixels is too large (over %3 MiB)")
        .arg(width)
        .arg(height)
        .arg(kDecodingLimitMiB);
}

// The limit is filled in now, while {port} stays in the text until runCase() expands it.
QString tooLarge(std::size_t limit)
{
    return QStringLiteral("The response from 127.0.0.1 port {port} is larger than %1 bytes.")
        .arg(limit);
}

// What can be put into an address read from a page to send the request elsewhere or to
// break its request line. Targets on loopback only, so a slip cannot leave the machine.
struct HostileAddress {
    const char* name;
    // A std::string rather than a C string, because one of the values contains a NUL.
    std::string value;
};

const std::vector<HostileAddress>& hostileAddresses()
{
    static const std::vector<HostileAddress> values = {
        {"@ user part", "@127.0.0.1:{trap}/x?"},
        {": port part", ":{trap}/x?"},
        {". host part", ".localhost:{trap}/x?"},
        {"CR LF", "/x?a\r\nX-Injected: 1\r\n"},
        {"space", "/x? HTTP/1.0\r\n"},
        {"NUL", std::string("/x?\0@127.0.0.1:{trap}/", 22)},
    };
    return values;
}

// Asked after failed queries too: a page value that overflows must not leave an infinity or a NaN
// behind in the view.
bool viewIsFinite(const MapView& view)
{
    for (double value : {view.centreLat, view.centreLon, view.west, view.north, view.scaleLat,
                         view.scaleLon})
        if (!std::isfinite(value))
            return false;
    return true;
}

// Only loopback is there: nothing can reach another machine.
bool networkIsIsolated()
{
    // The array ends with an entry whose index is 0. A null result means the interfaces could not
    // be read; that counts as not isolated, so the lookup test is skipped rather than run on a
    // guess.
    struct if_nameindex* interfaces = if_nameindex();
    if (!interfaces)
        return false;
    bool onlyLoopback = true;
    // One interface with another name is enough to turn the result false, and it then stays false.
    // An empty list counts as isolated.
    for (const struct if_nameindex* i = interfaces; i->if_index != 0; ++i)
        onlyLoopback = onlyLoopback && std::string_view(i->if_name) == "lo";
    // The names belong to the array, so it is freed only after the last comparison.
    if_freenameindex(interfaces);
    return onlyLoopback;
}

} // namespace

// Needed before these types can be table columns. The macro specialises a Qt template, so it
// stands outside the anonymous namespace.
Q_DECLARE_METATYPE(Arrange)
Q_DECLARE_METATYPE(Trigger)
Q_DECLARE_METATYPE(Expectation)

class TestFaultMatrix : public QObject {
    Q_OBJECT

private slots:
    void init();
    void matrix_data();
    void matrix();
    void unresolvableProxyHost_data();
    void unresolvableProxyHost();
    void escapeEndsQuery_data();
    void escapeEndsQuery();

private:
    // QVERIFY and its relatives return just from the function they stand in. Both helpers are
    // therefore called as the last statement of their callers, so that nothing goes on after a
    // failed check.
    void runCase(FaultRig& rig, Trigger trigger, const Expectation& expected, bool watchGaps);
    void checkNextQueryWorks(FaultRig& rig, std::size_t boxesBefore);
};

// Qt Test calls this before every row, so a map.png left by an earlier case cannot influence the
// next one. A missing file is no error here.
void TestFaultMatrix::init()
{
    QFile::remove("map.png");
}

void TestFaultMatrix::matrix_data()
{
    QTest::addColumn<Arrange>("arrange");
    QTest::addColumn<Trigger>("trigger");
    QTest::addColumn<Expectation>("expected");
    QTest::addColumn<bool>("watchGaps");

    // The values go in with << in the order of the columns above. A row that watches for gaps has
    // to name its trigger too, as the two defaults are filled from the right.
    auto row = [](const char* name, Arrange arrange, Expectation expected,
                  Trigger trigger = Trigger::Query, bool watchGaps = false) {
        QTest::newRow(name) << arrange << trigger << expected << watchGaps;
    };

    // Connections.
    row("connection refused", [](FaultRig& rig) { rig.fixture.server.stopListening(); },
        exact("Could not connect to 127.0.0.1 port {port}: Connection refused (error 111)", 0));
    // Expanded here because setProxy() writes its text as it stands. The std::string picks the
    // overload; a bare literal would convert to QString just as well.
    row("proxy refuses", [](FaultRig& rig) { rig.setProxy(rig.expand(std::string("127.0.0.1:{closed}"))); },
        exact("Could not connect to 127.0.0.1 port {closed}: Connection refused (error 111)", 0));
    // The message must name the proxy's port, not the service's, and the service itself sees no
    // request.
    row("silent proxy",
        [](FaultRig& rig) {
            rig.proxy.enqueue(ScriptedResponse::silent());
            rig.setProxy(rig.proxy.authority());
        },
        exact("No data from 127.0.0.1 port {proxy} for 1 second.", 0), Trigger::Query, true);
    // The request is received and counted although no answer comes, hence two.
    row("silent server", answer(kPageRoute, ScriptedResponse::silent()),
        exact("No data from 127.0.0.1 port {port} for 1 second.", kAtPage), Trigger::Query, true);
    row("silent while the image downloads", answer(kImageRoute, ScriptedResponse::silent()),
        exact("No data from 127.0.0.1 port {port} for 1 second.", kAtImage));
    // Nothing at all has arrived before the reset, so the message differs from the two cases
    // below, where half an answer came.
    row("reset before any answer", answer(kPageRoute, ScriptedResponse::resetAfterBytes({}, 0)),
        prefix("No response from 127.0.0.1 port {port}: ", kAtPage));
    {
        const std::string pageAnswer = httpResponseBytes("200 OK", page());
        row("reset in the middle of the page body",
            answer(kPageRoute, ScriptedResponse::resetAfterBytes(pageAnswer, pageAnswer.size() / 2)),
            prefix("Incomplete response from 127.0.0.1 port {port}: ", kAtPage));
        const std::string imageAnswer = httpResponseBytes("200 OK", image());
        row("reset in the middle of the image body",
            answer(kImageRoute, ScriptedResponse::resetAfterBytes(imageAnswer, imageAnswer.size() / 2)),
            prefix("Incomplete response from 127.0.0.1 port {port}: ", kAtImage));
    }
    // Works as long as page() is shorter than the 5000 bytes announced.
    row("page shorter than its length",
        send(kPageRoute, status("200 OK", "Content-Length: 5000\r\n") + page()),
        prefix("Incomplete response from 127.0.0.1 port {port}: ", kAtPage));
    row("image shorter than its length",
        send(kImageRoute, status("200 OK", "Content-Length: 900000\r\n") + image()),
        prefix("Incomplete response from 127.0.0.1 port {port}: ", kAtImage));
    row("malformed chunk size",
        send(kPageRoute, status("200 OK", "Transfer-Encoding: chunked\r\n") + "zz\r\nabc\r\n0\r\n\r\n"),
        prefix("Incomplete response from 127.0.0.1 port {port}: ", kAtPage));
    // The chunk size is hexadecimal: 256 bytes are announced and three arrive.
    row("chunk cut off",
        send(kPageRoute, status("200 OK", "Transfer-Encoding: chunked\r\n") + "100\r\nabc"),
        prefix("Incomplete response from 127.0.0.1 port {port}: ", kAtPage));
    row("answer that is not HTTP", send(kPageRoute, "SSH-2.0-OpenSSH_9.2p1 Debian-2\r\n"),
        prefix("Invalid response from 127.0.0.1 port {port}: ", kAtPage));
    // The length is given because the literal contains zero bytes and would otherwise end after
    // four.
    row("binary answer", send(kPageRoute, std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11)),
        prefix("Invalid response from 127.0.0.1 port {port}: ", kAtPage));
    // No byte arrives here either, but the expected wording is not that of the reset connection
    // above.
    row("empty answer", send(kPageRoute, ""),
        prefix("Invalid response from 127.0.0.1 port {port}: ", kAtPage));
    {
        // 90 % of the lowest rate the client accepts, for longer than the shortened window.
        constexpr auto kPause = 50ms;
        // At a limit of 1000 bytes a second, for example, this gives 45 bytes every 50 ms, so 900
        // a second.
        const auto piece =
            std::size_t(HttpClient::kLowSpeedBytesPerSecond * 9 / 10 * kPause.count() / 1000);
        // The padding adds 4 s / 50 ms = 80 pieces, which keeps the transfer going for twice the 2
        // seconds after which it must be given up.
        const std::string slowPage = page() + std::string(piece * (2 * kLowSpeedTime / kPause), ' ');
        const ScriptedResponse trickle =
            ScriptedResponse::trickle(httpResponseBytes("200 OK", slowPage), piece, kPause);
        // The pauses of 50 ms stay far below the idle time-out, so the low rate and not silence
        // ends the transfer. The message quotes kLowSpeedTime as "2 seconds".
        row("page trickled just under the low-speed limit",
            [trickle](FaultRig& rig) {
                rig.fixture.form->http().setLowSpeedTime(kLowSpeedTime);
                rig.fixture.server.route(kPageRoute, trickle);
            },
            exact(QStringLiteral("The transfer from 127.0.0.1 port {port} stayed below %1 bytes "
                                 "per second for 2 seconds.")
                      .arg(HttpClient::kLowSpeedBytesPerSecond),
                  kAtPage),
            Trigger::Query, true);
    }
    row("trickled page",
        answer(kPageRoute, trickled(httpResponseBytes("200 OK", page()))),
        success(kAtImage), Trigger::Query, true);
    row("trickled image",
        answer(kImageRoute, trickled(httpResponseBytes("200 OK", pngBytes(40, 30, qRgb(5, 5, 5))))),
        success(kAtImage), Trigger::Query, true);

    // Status lines.
    for (const char* status : {"301 Moved Permanently", "302 Found", "307 Temporary Redirect",
                               "308 Permanent Redirect"}) {
        // The same redirect is tried at each of the three steps. The request count proves that it
        // is not followed: going to /elsewhere from the page would make three requests instead of
        // two.
        const std::string response = httpResponseBytes(status, "moved", "Location: /elsewhere\r\n");
        row(qPrintable(QStringLiteral("page redirect %1").arg(status)), send(kPageRoute, response),
            exact(QString::fromLatin1(status) + ".", kAtPage));
        row(qPrintable(QStringLiteral("start page redirect %1").arg(status)), send(kStartRoute, response),
            exact(QString::fromLatin1(status) + ".", kAtStart));
        row(qPrintable(QStringLiteral("image redirect %1").arg(status)), send(kImageRoute, response),
            exact(QString::fromLatin1(status) + ".", kAtImage));
    }
    // A Location header ends the query even with a status of success, and the message is then that
    // status.
    row("200 with Location",
        send(kPageRoute, httpResponseBytes("200 OK", page(), "Location: /elsewhere\r\n")),
        exact("200 OK.", kAtPage));
    row("201 with Location",
        send(kPageRoute, httpResponseBytes("201 Created", page(), "Location: /elsewhere\r\n")),
        exact("201 Created.", kAtPage));
    // Header names do not depend on case, so this spelling must have the same effect.
    row("image 200 with upper-case LOCATION",
        send(kImageRoute, httpResponseBytes("200 OK", image(), "LOCATION: /elsewhere\r\n")),
        exact("200 OK.", kAtImage));
    row("304 without body", send(kPageRoute, status("304 Not Modified")),
        exact("304 Not Modified.", kAtPage));
    for (const char* status : {"400 Bad Request", "403 Forbidden", "404 Not Found",
                               "500 Internal Server Error", "502 Bad Gateway",
                               "503 Service Unavailable"}) {
        row(qPrintable(QStringLiteral("page %1").arg(status)),
            send(kPageRoute, httpResponseBytes(status, "<html>error</html>")),
            exact(QString::fromLatin1(status) + ".", kAtPage));
    }
    row("image 500", send(kImageRoute, httpResponseBytes("500 Internal Server Error", "oops")),
        exact("500 Internal Server Error.", kAtImage));
    // With no reason phrase the message is the bare number and the full stop, without a space
    // between them.
    row("status without reason phrase", send(kPageRoute, status("500", "Content-Length: 0\r\n")),
        exact("500.", kAtPage));
    // Both answers belong to one request, so the count is that of an ordinary query.
    row("interim 100 before the page",
        send(kPageRoute, status("100 Continue") + httpResponseBytes("200 OK", page())),
        success(kAtImage));
    // Data keeps coming, so the idle time-out cannot end this one; the client has to give up by
    // itself.
    row("1xx forever",
        answer(kPageRoute, ScriptedResponse::stream({}, status("100 Continue"), kEndless)),
        prefix("Incomplete response from 127.0.0.1 port {port}: ", kAtPage));
    row("101 without a final answer", send(kPageRoute, status("101 Switching Protocols")),
        prefix("Invalid response from 127.0.0.1 port {port}: ", kAtPage));

    // Headers.
    row("huge header line",
        answer(kPageRoute, ScriptedResponse::stream("HTTP/1.1 200 OK\r\nX-Big: ",
                                                    std::string(kBlock, 'a'), 64,
                                                    "\r\nContent-Length: 0\r\n\r\n")),
        exact("Invalid response from 127.0.0.1 port {port}: a header line is too long.", kAtPage));
    // A line is about 1 KB, unlike the single huge line above, so it is the total that has to stop
    // the client.
    row("endless headers",
        answer(kPageRoute, ScriptedResponse::stream("HTTP/1.1 200 OK\r\n",
                                                    "X-Pad: " + std::string(1000, 'a') + "\r\n",
                                                    kEndless)),
        prefix("Incomplete response from 127.0.0.1 port {port}: ", kAtPage));
    // The 90,000 letters are cut: "404 " and 196 letters make 200 characters, followed by the
    // dots.
    row("giant reason phrase",
        send(kPageRoute, status("404 " + std::string(90'000, 'N'), "Content-Length: 0\r\n")),
        exact(QString::fromStdString("404 " + std::string(196, 'N') + "..."), kAtPage));
    row("negative Content-Length",
        send(kPageRoute, status("200 OK", "Content-Length: -5\r\n") + page()),
        prefix("Invalid response from 127.0.0.1 port {port}: ", kAtPage));
    // Too big for 64 bits. It must count as too large, not wrap round to a small number.
    row("absurd Content-Length",
        send(kPageRoute, status("200 OK", "Content-Length: 99999999999999999999999999\r\n") + page()),
        exact(tooLarge(kPageLimit), kAtPage));
    // Fits 64 bits but not 32. The body that follows is a small page, so the refusal has to rest
    // on the announced length.
    row("Content-Length over the page limit",
        send(kPageRoute, status("200 OK", "Content-Length: 9000000000000\r\n") + page()),
        exact(tooLarge(kPageLimit), kAtPage));

    // Sizes.
    row("oversized page", answer(kPageRoute, oversized(kPageLimit, status("200 OK", "Connection: close\r\n"))),
        exact(tooLarge(kPageLimit), kAtPage));
    row("oversized chunked page", answer(kPageRoute, oversizedChunked(kPageLimit)),
        exact(tooLarge(kPageLimit), kAtPage));
    row("oversized image", answer(kImageRoute, oversized(kImageLimit, status("200 OK", "Connection: close\r\n"))),
        exact(tooLarge(kImageLimit), kAtImage));
    // Announces one block more than the limit, so the header alone is reason enough to refuse.
    row("oversized image announced",
        answer(kImageRoute, oversized(kImageLimit, status("200 OK", "Content-Length: " + std::to_string(kImageLimit + kBlock) + "\r\n"))),
        exact(tooLarge(kImageLimit), kAtImage));
    // Page values.
    row("latitude 1E400", pageWith(&PageView::centreLat, "1E400"),
        exact("Floating point overflow.", kAtPage));
    // The largest double is about 1.8E308, so 1E400 overflows in either sign.
    row("scale -1E400", pageWith(&PageView::scaleLat, "-1E400"),
        exact("Floating point overflow.", kAtPage));
    row("zoom 1E400", pageWith(&PageView::zoomCurrent, "1E400"),
        exact("Floating point overflow.", kAtPage));
    // Fits a double but not a signed 64-bit integer, which ends near 9.22E18; the message is
    // therefore the one for an invalid operation, not for an overflow.
    row("zoom 1E19", pageWith(&PageView::zoomCurrent, "1E19"),
        exact("Invalid floating point operation.", kAtPage));
    row("zoom-out -1E19", pageWith(&PageView::zoomOut, "-1E19"),
        exact("Invalid floating point operation.", kAtPage));
    // Such words are not taken as numbers, so the query goes on, and runCase() finds the view
    // finite.
    row("latitude NaN reads as 0", pageWith(&PageView::centreLat, "NAN"), success(kAtImage));
    row("longitude INF reads as 0", pageWith(&PageView::centreLon, "INF"), success(kAtImage));
    // Above the signed 32-bit maximum of 2147483647 yet well within 64 bits, so it is cut down
    // rather than refused.
    row("zoom 3000000000 keeps the low 32 bits", pageWith(&PageView::zoomCurrent, "3000000000"),
        success(kAtImage));
    // 600 zeros and a 1 make an exponent of 1, so the value is simply 10, however long its
    // spelling.
    row("exponent digits without end", pageWith(&PageView::centreLat, "1E" + std::string(600, '0') + "1"),
        success(kAtImage));
    // Both values fit a double, so the query succeeds. Twice 1E308 no longer fits, so working out
    // a position some pixels away overflows, and the click must report that without sending a
    // request.
    row("click on a view that overflows",
        [](FaultRig& rig) {
            PageView view;
            view.north = "1E308";
            view.scaleLat = "1E308";
            rig.fixture.server.route(kPageRoute, ScriptedResponse::ok(mapPage(view)));
        },
        exact("Floating point overflow.", kAtImage), Trigger::ClickAfterQuery);
    // The third request is still made; what comes back for it is no picture.
    row("empty image name", pageWith(&PageView::imageName, ""), exact("Not a PNG file.", kAtImage));

    // Addresses read from a page.
    for (const HostileAddress& address : hostileAddresses()) {
        // Each address is tried in three places, and the count shows where it is refused: after
        // the start page, after the map page, or at the click.
        row(qPrintable(QStringLiteral("start page path with %1").arg(address.name)),
            startPageTo(address.value), prefix("Refused address '", kAtStart));
        row(qPrintable(QStringLiteral("imagename with %1").arg(address.name)),
            pageWith(&PageView::imageName, address.value), prefix("Refused address '", kAtPage));
        // This value is used by the click, not by the query, so the query first makes its three
        // requests in full.
        row(qPrintable(QStringLiteral("Retriever with %1").arg(address.name)),
            pageWith(&PageView::retriever, address.value), prefix("Refused address '", kAtImage),
            Trigger::ClickAfterQuery);
    }

    // Images.
    row("image that is HTML", answer(kImageRoute, ScriptedResponse::ok("<html>no map</html>")),
        exact("Not a PNG file.", kAtImage));
    // With no bytes to compare the failure is one of reading; the HTML above has bytes, but the
    // wrong ones.
    row("empty image", answer(kImageRoute, ScriptedResponse::ok("", "image/png")),
        exact("Read Error.", kAtImage));
    row("truncated PNG",
        answer(kImageRoute, ScriptedResponse::ok(image().substr(0, image().size() / 2), "image/png")),
        exact("Read Error.", kAtImage));
    {
        std::string corrupt = FaultPng::claiming(400, 300);
        // The signature takes 8 bytes, the chunk's length and type 4 each and its data 13, so the
        // checksum fills bytes 29 to 32. XOR with a value other than zero is sure to change the
        // byte.
        corrupt[29] = static_cast<char>(corrupt[29] ^ 0x55); // inside the header's checksum
        row("PNG header with a bad checksum", answer(kImageRoute, ScriptedResponse::ok(corrupt, "image/png")),
            exact("IHDR: CRC error.", kAtImage));
    }
    row("PNG header claims 100000 x 100000",
        answer(kImageRoute, ScriptedResponse::ok(FaultPng::claiming(100'000, 100'000), "image/png")),
        exact(tooLargePicture(100'000, 100'000), kAtImage));
    // 0x7FFFFFFF is 2147483647, the largest side the PNG format can declare.
    row("PNG header claims the widest width",
        answer(kImageRoute, ScriptedResponse::ok(FaultPng::claiming(0x7FFFFFFF, 1), "image/png")),
        exact("Invalid IHDR data.", kAtImage));
    row("PNG of 0 x 0",
        answer(kImageRoute, ScriptedResponse::ok(FaultPng::claiming(0, 0), "image/png")),
        exact("Invalid IHDR data.", kAtImage));
    // 16777216 pixels at four bytes each are already 64 MiB before the decoder's own rows are
    // counted.
    row("PNG bomb of 4096 x 4096",
        answer(kImageRoute, ScriptedResponse::ok(FaultPng::bomb(4096, 4096), "image/png")),
        exact(tooLargePicture(4096, 4096), kAtImage));
    // Extreme shapes: the picture and the decoder's working rows together stay within the
    // limit, and the window keeps answering while a picture that takes seconds decodes.
    {
        using FaultPng::Samples;
        constexpr QRgb kBlack = qRgb(0, 0, 0);
        // Hides the function image() within this block: here the caller supplies the PNG.
        auto image = [](const std::string& png) {
            return answer(kImageRoute, ScriptedResponse::ok(png, "image/png"));
        };
        // The sides are computed from the loader's own cost function, so the rows below stay
        // exactly on the edge if the limit changes. The last argument is 1 for the grey bombs and
        // 16 for the colour ones.
        const uint32_t square =
            longestSideWithinLimit([](uint32_t side) { return pngDecodingBytes(side, side, 1); });
        const uint32_t tallest =
            longestSideWithinLimit([](uint32_t side) { return pngDecodingBytes(1, side, 1); });
        const uint32_t widest =
            longestSideWithinLimit([](uint32_t side) { return pngDecodingBytes(side, 1, 1); });
        // A stored pixel takes 8 bytes here against one bit in grey, so the working rows weigh
        // differently and the edge has to be found separately.
        const uint32_t widest16 =
            longestSideWithinLimit([](uint32_t side) { return pngDecodingBytes(side, 1, 16); });
        // Four bytes a pixel of it would just fill the limit, were nothing else counted.
        const uint32_t sides = 16 * 1024 * 1024;
        row("PNG bomb, the largest square within the limit", image(FaultPng::bomb(square, square)),
            shows(QSize(int(square), int(square)), kBlack), Trigger::Query, true);
        row("PNG one pixel wide, the tallest within the limit", image(FaultPng::bomb(1, tallest)),
            shows(QSize(1, int(tallest)), kBlack), Trigger::Query, true);
        // Together with the row before it this pins the limit: the longest side that fits is
        // shown, and one pixel more is refused.
        row("PNG one pixel wide, a row taller than the limit", image(FaultPng::bomb(1, tallest + 1)),
            exact(tooLargePicture(1, tallest + 1), kAtImage), Trigger::Query, true);
        row("PNG of 1 x 16777216", image(FaultPng::bomb(1, sides)),
            exact(tooLargePicture(1, sides), kAtImage), Trigger::Query, true);
        row("PNG one pixel high, the widest within the limit", image(FaultPng::bomb(widest, 1)),
            shows(QSize(int(widest), 1), kBlack), Trigger::Query, true);
        row("PNG one pixel high, a pixel wider than the limit", image(FaultPng::bomb(widest + 1, 1)),
            exact(tooLargePicture(widest + 1, 1), kAtImage), Trigger::Query, true);
        row("PNG of 16777216 x 1", image(FaultPng::bomb(sides, 1)),
            exact(tooLargePicture(sides, 1), kAtImage), Trigger::Query, true);
        row("16-bit PNG one pixel high, the widest within the limit",
            image(FaultPng::bomb(widest16, 1, Samples::Rgba16)),
            shows(QSize(int(widest16), 1), kBlack), Trigger::Query, true);
        row("16-bit PNG one pixel high, a pixel wider than the limit",
            image(FaultPng::bomb(widest16 + 1, 1, Samples::Rgba16)),
            exact(tooLargePicture(widest16 + 1, 1), kAtImage), Trigger::Query, true);

        // Compressed text the map has no use for: skipped, whatever its amount.
        for (uint32_t chunks : {50, 200, 990})
            row(qPrintable(QStringLiteral("PNG with %1 zTXt chunks of %2 bytes")
                               .arg(chunks)
                               .arg(FaultPng::kTextBombChunkBytes)),
                image(FaultPng::textBomb(chunks)), shows(QSize(400, 300), kBlack),
                Trigger::Query, true);
    }

    // Last, so that a window that never comes back cannot hide the cases above.
    {
        // 15 MiB of ";" and quotes before the variables: read through, no harm.
        const std::string unit = [] {
            // The pattern has 5 characters, so 13108 copies give 65540, cut to 65536. The unit
            // must be exactly kBlock long, because the Content-Length below is computed from it.
            std::string pattern;
            while (pattern.size() < kBlock)
                pattern += ";\"\";\"";
            return pattern.substr(0, kBlock);
        }();
        // 240 blocks, which together with the page stay under the 16 MiB limit.
        const std::size_t repeat = 15 * 1024 * 1024 / kBlock;
        const std::string tail = page();
        // The length must cover the blocks and the tail exactly; a larger one would turn this into
        // a case of an incomplete response.
        const std::string head =
            status("200 OK", "Content-Length: " + std::to_string(repeat * kBlock + tail.size()) + "\r\n");
        row("page of 15 MiB of semicolons and quotes",
            answer(kPageRoute, ScriptedResponse::stream(head, unit, repeat, tail)), success(kAtImage), Trigger::Query, true);
    }
}

void TestFaultMatrix::matrix()
{
    QFETCH(Arrange, arrange);
    QFETCH(Trigger, trigger);
    QFETCH(Expectation, expected);
    QFETCH(bool, watchGaps);

    // A new window and new servers for each row, so that no setting or message carries over.
    FaultRig rig;
    arrange(rig);
    runCase(rig, trigger, expected, watchGaps);
}

void TestFaultMatrix::unresolvableProxyHost_data()
{
    QTest::addColumn<QByteArray>("proxy");
    QTest::newRow("reserved name") << QByteArray("no-such-proxy.invalid:3128");
    // Accepted as typed, so it reaches the name lookup.
    QTest::newRow("name with underscore") << QByteArray("my_proxy:3128");
}

void TestFaultMatrix::unresolvableProxyHost()
{
    QFETCH(QByteArray, proxy);
    // A name lookup must not leave the machine: this case runs in a network namespace of
    // its own, with loopback only.
    if (!networkIsIsolated())
        QSKIP("needs a network namespace with loopback only (its own test entry provides one)");
    FaultRig rig;
    rig.setProxy(proxy.toStdString());
    // The lookup fails before any connection is made, so the service sees nothing.
    runCase(rig, Trigger::Query, prefix("Could not resolve proxy", 0), false);
}

void TestFaultMatrix::escapeEndsQuery_data()
{
    QTest::addColumn<Arrange>("arrange");
    // The control holding the focus when Escape is pressed.
    QTest::addColumn<QString>("focus");
    // Requests the map service must have seen when Escape is pressed.
    QTest::addColumn<int>("requests");

    // At one byte every 29 seconds even a body of 100 bytes takes over 48 minutes, so the transfer
    // cannot end by itself during the test. Each pause is shorter than the 90 second time-outs set
    // below.
    const auto slowest = [](const std::string& body) {
        return ScriptedResponse::trickle(httpResponseBytes("200 OK", body), 1, 29s);
    };
    QTest::newRow("silent start page") << answer(kStartRoute, ScriptedResponse::silent())
                                       << "queryButton" << kAtStart;
    QTest::newRow("page trickled a byte every 29 seconds")
        << answer(kPageRoute, slowest(page())) << "proxyEdit" << kAtPage;
    QTest::newRow("image trickled a byte every 29 seconds")
        << answer(kImageRoute, slowest(image())) << "pageMemo" << kAtImage;
    QTest::newRow("silent image, nothing focused")
        << answer(kImageRoute, ScriptedResponse::silent()) << "" << kAtImage;
}

void TestFaultMatrix::escapeEndsQuery()
{
    QFETCH(Arrange, arrange);
    QFETCH(QString, focus);
    QFETCH(int, requests);

    FaultRig rig;
    WindowFixture& fixture = rig.fixture;
    MainWindow& form = *fixture.form;
    // Only Escape may end these queries.
    form.http().setTimeouts(kCaseBoundMs * 1ms, kCaseBoundMs * 1ms);
    arrange(rig);
    form.queryButton->click();
    // Waits until the query has reached the wanted step, so that Escape meets that very request.
    QTRY_COMPARE(int(fixture.server.requests().size()), requests);
    QVERIFY(form.isQueryRunning());

    // An empty name means the window itself, for the case where no control has the focus.
    QWidget* target = focus.isEmpty() ? static_cast<QWidget*>(&form)
                                      : form.findChild<QWidget*>(focus);
    QVERIFY(target);
    QTest::keyClick(target, Qt::Key_Escape);
    // Checked without waiting: the query must be over by the time the key press has been handled.
    QVERIFY(!form.isQueryRunning());
    QVERIFY(!QApplication::overrideCursor());
    QVERIFY2(!ProcessProbe::isFileOpen("map.png"), "map.png is still open");
    // The connection must really be dropped, not just forgotten by the window. The last one opened
    // is the one in use, and the server may notice its end a little later.
    QTRY_VERIFY(fixture.server.closedByPeer(fixture.server.connectionCount() - 1));
    // Leaves time for a late message or another request, which the next checks would then find.
    QTest::qWait(300);
    // Ending a query with Escape is no error, so no message may appear.
    QCOMPARE(fixture.watcher.boxes.size(), std::size_t(0));
    QCOMPARE(int(fixture.server.requests().size()), requests);
    QVERIFY(form.picture().isNull());

    checkNextQueryWorks(rig, 0);
}

void TestFaultMatrix::runCase(FaultRig& rig, Trigger trigger, const Expectation& expected,
                              bool watchGaps)
{
    WindowFixture& fixture = rig.fixture;
    MainWindow& form = *fixture.form;
    // The baseline comes before the query, so what is measured later is the growth caused by this
    // case.
    const int64_t before = ProcessProbe::residentKiB();
    // If the peak cannot be reset, it may still hold that of an earlier case; the check below then
    // uses the current size instead.
    const bool peakKnown = ProcessProbe::resetPeakResident();
    // Starts measuring at once, so starting the query counts towards the longest gap too.
    EventLoopGapWatch gaps;

    if (trigger == Trigger::ClickAfterQuery) {
        QVERIFY(fixture.query());
        QVERIFY2(fixture.watcher.boxes.empty(), "the query before the click must succeed");
        pressMouse(form.mapOverlay, Qt::LeftButton, kMapCentre);
        releaseMouse(form.mapOverlay, Qt::LeftButton, kMapCentre);
    } else {
        form.queryButton->click();
    }
    QVERIFY2(fixture.waitIdle(kCaseBoundMs), "the query did not end");

    const std::size_t boxes = expected.match == Match::Success ? 0 : 1;
    // Waits, as the box may be recorded slightly after the query has ended.
    QTRY_COMPARE(fixture.watcher.boxes.size(), boxes);
    // No second message follows later.
    QTest::qWait(100);
    QCOMPARE(fixture.watcher.boxes.size(), boxes);
    if (boxes == 1) {
        const ShownBox& box = fixture.watcher.boxes.front();
        const QString text = rig.expand(expected.text);
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.buttons, QStringList{"OK"});
        switch (expected.match) {
        case Match::Exact:
            QCOMPARE(box.text, text);
            break;
        case Match::Prefix:
            QVERIFY2(box.text.startsWith(text), qPrintable(box.text.left(300)));
            break;
        // Not reached, since a success expects no box; it is listed so that the switch covers
        // every value.
        case Match::Success:
            break;
        }
    }

    QVERIFY(!form.isQueryRunning());
    QVERIFY(!QApplication::overrideCursor());
    QVERIFY2(!ProcessProbe::isFileOpen("map.png"), "map.png is still open");
    // Holds for failed queries as well as for successful ones.
    QVERIFY2(viewIsFinite(form.mapView()), "the view holds an infinity or a NaN");
    if (expected.requests >= 0)
        QCOMPARE(int(fixture.server.requests().size()), expected.requests);
    QVERIFY2(rig.trap.requests().empty(), "a request left the map service's host");
    // The waits above run the event loop, so they add no gap of their own.
    if (watchGaps)
        QVERIFY2(gaps.longestGap() < kMaxEventLoopGap,
                 qPrintable(QStringLiteral("the window did not answer for %1 ms")
                                .arg(gaps.longestGap().count())));
    if (kResidentSizeMeaningful) {
        const int64_t peak = peakKnown ? ProcessProbe::peakResidentKiB() : ProcessProbe::residentKiB();
        QVERIFY2(peak - before < kMaxGrowthKiB,
                 qPrintable(QStringLiteral("resident size grew by %1 KiB").arg(peak - before)));
    }

    // Checked last: going over a large picture takes the test itself a while.
    if (!expected.picture.isEmpty()) {
        const QImage& picture = form.picture();
        QCOMPARE(picture.size(), expected.picture);
        for (int y = 0; y < picture.height(); ++y) {
            // Reads the line as 32-bit pixels, so the picture must be in a 32-bit format.
            const auto* line = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
            const auto* wrong = std::find_if(line, line + picture.width(),
                                             [&](QRgb pixel) { return pixel != expected.colour; });
            // The search returns the end of the line when every pixel matches. The failure shows
            // the first other pixel as eight hexadecimal digits, alpha first.
            if (wrong != line + picture.width())
                QFAIL(qPrintable(QStringLiteral("pixel (%1, %2) is #%3")
                                     .arg(wrong - line)
                                     .arg(y)
                                     .arg(*wrong, 8, 16, QChar(u'0'))));
        }
    }

    // A box from the failed case stays in the list, so the next query is held to the same number,
    // not to zero.
    checkNextQueryWorks(rig, boxes);
}

void TestFaultMatrix::checkNextQueryWorks(FaultRig& rig, std::size_t boxesBefore)
{
    WindowFixture& fixture = rig.fixture;
    MainWindow& form = *fixture.form;
    // Undoes what an arrangement may have changed: a stopped listener, the proxy and the page
    // address. The routes are replaced below.
    fixture.server.listenAgain();
    form.proxyEdit->clear();
    form.pageAddressEdit->clear();
    // Differs from the black and near-black pictures of the cases, so one left over from before
    // cannot pass for the new one.
    constexpr QRgb kColour = qRgb(30, 160, 90);
    fixture.serveMap({}, kColour);
    QVERIFY(fixture.query());
    QCOMPARE(fixture.watcher.boxes.size(), boxesBefore);
    QCOMPARE(form.picture().size(), QSize(400, 300));
    // Looks at what the widget paints, not just at the picture the form holds.
    QCOMPARE(form.mapImage->grab().toImage().pixel(10, 10), kColour);
    QCOMPARE(form.latitudeEdit->text(), QStringLiteral("47.5"));
    QVERIFY(!ProcessProbe::isFileOpen("map.png"));
}

// The class is declared in a source file, so its generated meta-object code has to be included
// here, after the class.
QTEST_MAIN(TestFaultMatrix)
#include "test_fault_matrix.moc"
