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

#include <cmath>
#include <functional>
#include <sstream>

using namespace std::chrono_literals;

// What a hostile server, proxy or page can do to one map query, through the real window.
// Every case must end in exactly the expected message (or none), with the window alive,
// "map.png" closed, memory bounded, and the next query working.

namespace {

// Short enough to keep silent cases brief, long enough for a loaded machine to keep up.
constexpr auto kConnectTimeout = 3s;
constexpr auto kIdleTimeout = 1s;
// No case may take longer than this to end.
constexpr int kCaseBoundMs = 90'000;
// What a case may add to the resident size at its peak.
constexpr int64_t kMaxGrowthKiB = 100 * 1024;
// Longest the window may go without running its event loop where a case watches for it.
constexpr auto kMaxEventLoopGap = 1s;
// Longer than any client accepts: the server keeps sending until the client hangs up.
constexpr std::size_t kEndless = std::size_t{1} << 40;
constexpr std::size_t kBlock = 64 * 1024;
constexpr QPoint kMapCentre(200, 150);

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer keeps freed blocks in quarantine, so the resident size says nothing there.
constexpr bool kResidentSizeMeaningful = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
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
    ScriptedHttpServer trap;
    quint16 closedPort = 0;

    FaultRig()
    {
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, 0))
            closedPort = probe.serverPort();
        fixture.form->http().setTimeouts(kConnectTimeout, kIdleTimeout);
        fixture.serveMap();
    }

    void setProxy(const std::string& authority)
    {
        fixture.form->proxyEdit->setText(QString::fromStdString(authority));
    }

    // Fills in the peers' ports: {port}, {proxy}, {trap}, {closed}.
    QString expand(QString text) const
    {
        return text.replace("{port}", QString::number(fixture.server.port()))
            .replace("{proxy}", QString::number(proxy.port()))
            .replace("{trap}", QString::number(trap.port()))
            .replace("{closed}", QString::number(closedPort));
    }

    std::string expand(const std::string& text) const
    {
        return expand(QString::fromLatin1(text.data(), qsizetype(text.size()))).toLatin1().toStdString();
    }
};

using Arrange = std::function<void(FaultRig&)>;

enum class Trigger {
    Query,           // press "Map Query"
    ClickAfterQuery, // a query that must succeed, then a click on the map
};

enum class Match { Success, Exact, Prefix };

struct Expectation {
    Match match = Match::Success;
    QString text;
    // Requests the map service must have seen when the case ends; -1: not checked.
    int requests = -1;
};

Expectation Success(int requests)
{
    return {Match::Success, {}, requests};
}

Expectation Exact(const QString& text, int requests)
{
    return {Match::Exact, text, requests};
}

Expectation Prefix(const QString& text, int requests)
{
    return {Match::Prefix, text, requests};
}

// The request each route answers; the case goes wrong at that step.
constexpr char kStartRoute[] = "/";
constexpr char kPageRoute[] = "/map";
constexpr char kImageRoute[] = "/image.png";
// Requests made when the query ends at the start page, the page or the image.
constexpr int kAtStart = 1;
constexpr int kAtPage = 2;
constexpr int kAtImage = 3;

Arrange Answer(const char* route, ScriptedResponse response)
{
    return [route, response](FaultRig& rig) { rig.fixture.server.route(route, response); };
}

Arrange Send(const char* route, const std::string& bytes)
{
    return Answer(route, ScriptedResponse::send(bytes));
}

// The page with `value` in the place of one variable; the value may name the rig's peers.
Arrange PageWith(std::string PageView::*field, std::string value)
{
    return [field, value](FaultRig& rig) {
        PageView view;
        view.*field = rig.expand(value);
        rig.fixture.server.route(kPageRoute, ScriptedResponse::ok(MapPage(view)));
    };
}

Arrange StartPageTo(std::string path)
{
    return [path](FaultRig& rig) {
        rig.fixture.server.route(kStartRoute, ScriptedResponse::ok(startPage(rig.expand(path))));
    };
}

std::string Status(const std::string& status, const std::string& headers = {})
{
    return "HTTP/1.1 " + status + "\r\n" + headers + "\r\n";
}

std::string Page()
{
    return MapPage({});
}

std::string Image()
{
    return PngBytes(400, 300, qRgb(1, 2, 3));
}

// In 100 pieces, one every 30 ms: about three seconds, far longer than the window may stall,
// while each pause stays far below the idle time-out.
ScriptedResponse Trickled(const std::string& bytes)
{
    constexpr std::size_t kPieces = 100;
    return ScriptedResponse::trickle(bytes, (bytes.size() + kPieces - 1) / kPieces, 30ms);
}

ScriptedResponse Oversized(std::size_t limit, const std::string& head)
{
    return ScriptedResponse::stream(head, std::string(kBlock, 'x'), limit / kBlock + 2);
}

ScriptedResponse OversizedChunked(std::size_t limit)
{
    std::ostringstream size;
    size << std::hex << kBlock;
    return ScriptedResponse::stream(Status("200 OK", "Transfer-Encoding: chunked\r\n"),
                                    size.str() + "\r\n" + std::string(kBlock, 'x') + "\r\n",
                                    limit / kBlock + 2, "0\r\n\r\n");
}

constexpr std::size_t kPageLimit = 16 * 1024 * 1024;
constexpr auto kImageLimit = static_cast<std::size_t>(kMaxPngFileBytes);
constexpr uint64_t kPixelLimitMiB = kMaxPngPixelBytes / (1024 * 1024);
// The widest square picture the decoder still accepts (four bytes a pixel).
const auto kSideAtPixelLimit = static_cast<uint32_t>(std::sqrt(double(kMaxPngPixelBytes / 4)));

QString TooLarge(std::size_t limit)
{
    return QStringLiteral("The response from 127.0.0.1 port {port} is larger than %1 bytes.")
        .arg(limit);
}

// What can be put into an address read from a page to send the request elsewhere or to
// break its request line. Targets on loopback only, so a slip cannot leave the machine.
struct HostileAddress {
    const char* name;
    std::string value;
};

const std::vector<HostileAddress>& HostileAddresses()
{
    static const std::vector<HostileAddress> values = {
        {"@ user part", "@127.0.0.1:{trap}/x?"},
        {": port part", ":{trap}/x?"},
        {". host part", ".localhost:{trap}/x?"},
        {"CR LF", "/x?a\r\nX-Injected: 1\r\n"},
        {"space", "/x? HTTP/1.0\r\n"},
        {"#", "/x?#fragment"},
        {"NUL", std::string("/x?\0@127.0.0.1:{trap}/", 22)},
    };
    return values;
}

bool ViewIsFinite(const MapView& view)
{
    for (double value : {view.centreLat, view.centreLon, view.west, view.north, view.scaleLat,
                         view.scaleLon})
        if (!std::isfinite(value))
            return false;
    return true;
}

// Only loopback is there: nothing can reach another machine.
bool NetworkIsIsolated()
{
    struct if_nameindex* interfaces = if_nameindex();
    if (!interfaces)
        return false;
    bool onlyLoopback = true;
    for (const struct if_nameindex* i = interfaces; i->if_index != 0; ++i)
        onlyLoopback = onlyLoopback && std::string_view(i->if_name) == "lo";
    if_freenameindex(interfaces);
    return onlyLoopback;
}

} // namespace

Q_DECLARE_METATYPE(Arrange)
Q_DECLARE_METATYPE(Trigger)
Q_DECLARE_METATYPE(Expectation)

class TestFaultMatrix : public QObject {
    Q_OBJECT

private slots:
    void init();
    void matrix_data();
    void matrix();
    void unresolvableProxyHost();

private:
    void runCase(FaultRig& rig, Trigger trigger, const Expectation& expected, bool watchGaps);
    void checkNextQueryWorks(FaultRig& rig, std::size_t boxesBefore);
};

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

    auto row = [](const char* name, Arrange arrange, Expectation expected,
                  Trigger trigger = Trigger::Query, bool watchGaps = false) {
        QTest::newRow(name) << arrange << trigger << expected << watchGaps;
    };

    // Connections.
    row("connection refused", [](FaultRig& rig) { rig.fixture.server.stopListening(); },
        Exact("Could not connect to 127.0.0.1 port {port}: Connection refused.", 0));
    row("proxy refuses", [](FaultRig& rig) { rig.setProxy(rig.expand(std::string("127.0.0.1:{closed}"))); },
        Exact("Could not connect to 127.0.0.1 port {closed}: Connection refused.", 0));
    row("silent proxy",
        [](FaultRig& rig) {
            rig.proxy.enqueue(ScriptedResponse::silent());
            rig.setProxy(rig.proxy.authority());
        },
        Exact("No data from 127.0.0.1 port {proxy} for 1 second.", 0), Trigger::Query, true);
    row("silent server", Answer(kPageRoute, ScriptedResponse::silent()),
        Exact("No data from 127.0.0.1 port {port} for 1 second.", kAtPage), Trigger::Query, true);
    row("silent while the image downloads", Answer(kImageRoute, ScriptedResponse::silent()),
        Exact("No data from 127.0.0.1 port {port} for 1 second.", kAtImage));
    row("reset before any answer", Answer(kPageRoute, ScriptedResponse::resetAfterBytes({}, 0)),
        Prefix("No response from 127.0.0.1 port {port}: ", kAtPage));
    {
        const std::string page = httpResponseBytes("200 OK", Page());
        row("reset in the middle of the page body",
            Answer(kPageRoute, ScriptedResponse::resetAfterBytes(page, page.size() / 2)),
            Prefix("Incomplete response from 127.0.0.1 port {port}: ", kAtPage));
        const std::string image = httpResponseBytes("200 OK", Image());
        row("reset in the middle of the image body",
            Answer(kImageRoute, ScriptedResponse::resetAfterBytes(image, image.size() / 2)),
            Prefix("Incomplete response from 127.0.0.1 port {port}: ", kAtImage));
    }
    row("page shorter than its length",
        Send(kPageRoute, Status("200 OK", "Content-Length: 5000\r\n") + Page()),
        Prefix("Incomplete response from 127.0.0.1 port {port}: ", kAtPage));
    row("image shorter than its length",
        Send(kImageRoute, Status("200 OK", "Content-Length: 900000\r\n") + Image()),
        Prefix("Incomplete response from 127.0.0.1 port {port}: ", kAtImage));
    row("malformed chunk size",
        Send(kPageRoute, Status("200 OK", "Transfer-Encoding: chunked\r\n") + "zz\r\nabc\r\n0\r\n\r\n"),
        Prefix("Incomplete response from 127.0.0.1 port {port}: ", kAtPage));
    row("chunk cut off",
        Send(kPageRoute, Status("200 OK", "Transfer-Encoding: chunked\r\n") + "100\r\nabc"),
        Prefix("Incomplete response from 127.0.0.1 port {port}: ", kAtPage));
    row("answer that is not HTTP", Send(kPageRoute, "SSH-2.0-OpenSSH_9.2p1 Debian-2\r\n"),
        Prefix("Invalid response from 127.0.0.1 port {port}: ", kAtPage));
    row("binary answer", Send(kPageRoute, std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11)),
        Prefix("Invalid response from 127.0.0.1 port {port}: ", kAtPage));
    row("empty answer", Send(kPageRoute, ""),
        Prefix("Invalid response from 127.0.0.1 port {port}: ", kAtPage));
    row("trickled page",
        Answer(kPageRoute, Trickled(httpResponseBytes("200 OK", Page()))),
        Success(kAtImage), Trigger::Query, true);
    row("trickled image",
        Answer(kImageRoute, Trickled(httpResponseBytes("200 OK", PngBytes(40, 30, qRgb(5, 5, 5))))),
        Success(kAtImage), Trigger::Query, true);

    // Status lines.
    for (const char* status : {"301 Moved Permanently", "302 Found", "307 Temporary Redirect",
                               "308 Permanent Redirect"}) {
        const std::string response = httpResponseBytes(status, "moved", "Location: /elsewhere\r\n");
        row(qPrintable(QStringLiteral("page redirect %1").arg(status)), Send(kPageRoute, response),
            Exact(QString::fromLatin1(status) + ".", kAtPage));
        row(qPrintable(QStringLiteral("start page redirect %1").arg(status)), Send(kStartRoute, response),
            Exact(QString::fromLatin1(status) + ".", kAtStart));
        row(qPrintable(QStringLiteral("image redirect %1").arg(status)), Send(kImageRoute, response),
            Exact(QString::fromLatin1(status) + ".", kAtImage));
    }
    row("200 with Location",
        Send(kPageRoute, httpResponseBytes("200 OK", Page(), "Location: /elsewhere\r\n")),
        Exact("200 OK.", kAtPage));
    row("201 with Location",
        Send(kPageRoute, httpResponseBytes("201 Created", Page(), "Location: /elsewhere\r\n")),
        Exact("201 Created.", kAtPage));
    row("image 200 with upper-case LOCATION",
        Send(kImageRoute, httpResponseBytes("200 OK", Image(), "LOCATION: /elsewhere\r\n")),
        Exact("200 OK.", kAtImage));
    row("304 without body", Send(kPageRoute, Status("304 Not Modified")),
        Exact("304 Not Modified.", kAtPage));
    for (const char* status : {"400 Bad Request", "403 Forbidden", "404 Not Found",
                               "500 Internal Server Error", "502 Bad Gateway",
                               "503 Service Unavailable"}) {
        row(qPrintable(QStringLiteral("page %1").arg(status)),
            Send(kPageRoute, httpResponseBytes(status, "<html>error</html>")),
            Exact(QString::fromLatin1(status) + ".", kAtPage));
    }
    row("image 500", Send(kImageRoute, httpResponseBytes("500 Internal Server Error", "oops")),
        Exact("500 Internal Server Error.", kAtImage));
    row("status without reason phrase", Send(kPageRoute, Status("500", "Content-Length: 0\r\n")),
        Exact("500.", kAtPage));
    row("interim 100 before the page",
        Send(kPageRoute, Status("100 Continue") + httpResponseBytes("200 OK", Page())),
        Success(kAtImage));
    row("1xx forever",
        Answer(kPageRoute, ScriptedResponse::stream({}, Status("100 Continue"), kEndless)),
        Prefix("Incomplete response from 127.0.0.1 port {port}: ", kAtPage));
    row("101 without a final answer", Send(kPageRoute, Status("101 Switching Protocols")),
        Prefix("Invalid response from 127.0.0.1 port {port}: ", kAtPage));

    // Headers.
    row("huge header line",
        Answer(kPageRoute, ScriptedResponse::stream("HTTP/1.1 200 OK\r\nX-Big: ",
                                                    std::string(kBlock, 'a'), 64,
                                                    "\r\nContent-Length: 0\r\n\r\n")),
        Exact("Invalid response from 127.0.0.1 port {port}: a header line is too long.", kAtPage));
    row("endless headers",
        Answer(kPageRoute, ScriptedResponse::stream("HTTP/1.1 200 OK\r\n",
                                                    "X-Pad: " + std::string(1000, 'a') + "\r\n",
                                                    kEndless)),
        Prefix("Incomplete response from 127.0.0.1 port {port}: ", kAtPage));
    row("giant reason phrase",
        Send(kPageRoute, Status("404 " + std::string(90'000, 'N'), "Content-Length: 0\r\n")),
        Exact(QString::fromStdString("404 " + std::string(196, 'N') + "..."), kAtPage));
    row("negative Content-Length",
        Send(kPageRoute, Status("200 OK", "Content-Length: -5\r\n") + Page()),
        Prefix("Invalid response from 127.0.0.1 port {port}: ", kAtPage));
    row("absurd Content-Length",
        Send(kPageRoute, Status("200 OK", "Content-Length: 99999999999999999999999999\r\n") + Page()),
        Exact(TooLarge(kPageLimit), kAtPage));
    row("Content-Length over the page limit",
        Send(kPageRoute, Status("200 OK", "Content-Length: 9000000000000\r\n") + Page()),
        Exact(TooLarge(kPageLimit), kAtPage));

    // Sizes.
    row("oversized page", Answer(kPageRoute, Oversized(kPageLimit, Status("200 OK", "Connection: close\r\n"))),
        Exact(TooLarge(kPageLimit), kAtPage));
    row("oversized chunked page", Answer(kPageRoute, OversizedChunked(kPageLimit)),
        Exact(TooLarge(kPageLimit), kAtPage));
    row("oversized image", Answer(kImageRoute, Oversized(kImageLimit, Status("200 OK", "Connection: close\r\n"))),
        Exact(TooLarge(kImageLimit), kAtImage));
    row("oversized image announced",
        Answer(kImageRoute, Oversized(kImageLimit, Status("200 OK", "Content-Length: " + std::to_string(kImageLimit + kBlock) + "\r\n"))),
        Exact(TooLarge(kImageLimit), kAtImage));
    // Page values.
    row("latitude 1E400", PageWith(&PageView::centreLat, "1E400"),
        Exact("Floating point overflow.", kAtPage));
    row("scale -1E400", PageWith(&PageView::scaleLat, "-1E400"),
        Exact("Floating point overflow.", kAtPage));
    row("zoom 1E400", PageWith(&PageView::zoomCurrent, "1E400"),
        Exact("Floating point overflow.", kAtPage));
    row("zoom 1E19", PageWith(&PageView::zoomCurrent, "1E19"),
        Exact("Invalid floating point operation.", kAtPage));
    row("zoom-out -1E19", PageWith(&PageView::zoomOut, "-1E19"),
        Exact("Invalid floating point operation.", kAtPage));
    row("latitude NaN reads as 0", PageWith(&PageView::centreLat, "NAN"), Success(kAtImage));
    row("longitude INF reads as 0", PageWith(&PageView::centreLon, "INF"), Success(kAtImage));
    row("zoom 3000000000 keeps the low 32 bits", PageWith(&PageView::zoomCurrent, "3000000000"),
        Success(kAtImage));
    row("exponent digits without end", PageWith(&PageView::centreLat, "1E" + std::string(600, '0') + "1"),
        Success(kAtImage));
    row("click on a view that overflows",
        [](FaultRig& rig) {
            PageView view;
            view.north = "1E308";
            view.scaleLat = "1E308";
            rig.fixture.server.route(kPageRoute, ScriptedResponse::ok(MapPage(view)));
        },
        Exact("Floating point overflow.", kAtImage), Trigger::ClickAfterQuery);
    row("empty image name", PageWith(&PageView::imageName, ""), Exact("Not a PNG file.", kAtImage));

    // Addresses read from a page.
    for (const HostileAddress& address : HostileAddresses()) {
        row(qPrintable(QStringLiteral("start page path with %1").arg(address.name)),
            StartPageTo(address.value), Prefix("Refused address '", kAtStart));
        row(qPrintable(QStringLiteral("imagename with %1").arg(address.name)),
            PageWith(&PageView::imageName, address.value), Prefix("Refused address '", kAtPage));
        row(qPrintable(QStringLiteral("Retriever with %1").arg(address.name)),
            PageWith(&PageView::retriever, address.value), Prefix("Refused address '", kAtImage),
            Trigger::ClickAfterQuery);
    }

    // Images.
    row("image that is HTML", Answer(kImageRoute, ScriptedResponse::ok("<html>no map</html>")),
        Exact("Not a PNG file.", kAtImage));
    row("empty image", Answer(kImageRoute, ScriptedResponse::ok("", "image/png")),
        Exact("Read Error.", kAtImage));
    row("truncated PNG",
        Answer(kImageRoute, ScriptedResponse::ok(Image().substr(0, Image().size() / 2), "image/png")),
        Exact("Read Error.", kAtImage));
    {
        std::string corrupt = FaultPng::Claiming(400, 300);
        corrupt[29] = static_cast<char>(corrupt[29] ^ 0x55); // inside the header's checksum
        row("PNG header with a bad checksum", Answer(kImageRoute, ScriptedResponse::ok(corrupt, "image/png")),
            Exact("IHDR: CRC error.", kAtImage));
    }
    row("PNG header claims 100000 x 100000",
        Answer(kImageRoute, ScriptedResponse::ok(FaultPng::Claiming(100'000, 100'000), "image/png")),
        Exact(QStringLiteral("PNG image of 100000 x 100000 pixels is too large (over %1 MiB)")
                  .arg(kPixelLimitMiB),
              kAtImage));
    row("PNG header claims the widest width",
        Answer(kImageRoute, ScriptedResponse::ok(FaultPng::Claiming(0x7FFFFFFF, 1), "image/png")),
        Exact("Invalid IHDR data.", kAtImage));
    row("PNG of 0 x 0",
        Answer(kImageRoute, ScriptedResponse::ok(FaultPng::Claiming(0, 0), "image/png")),
        Exact("Invalid IHDR data.", kAtImage));
    row("PNG bomb of 4096 x 4096",
        Answer(kImageRoute, ScriptedResponse::ok(FaultPng::Bomb(4096, 4096), "image/png")),
        Success(kAtImage));
    row("PNG bomb at the pixel limit",
        Answer(kImageRoute, ScriptedResponse::ok(FaultPng::Bomb(kSideAtPixelLimit, kSideAtPixelLimit), "image/png")),
        Success(kAtImage));

    // Last, so that a window that never comes back cannot hide the cases above.
    {
        // 15 MiB of ";" and quotes before the variables: read through, no harm.
        const std::string unit = [] {
            std::string pattern;
            while (pattern.size() < kBlock)
                pattern += ";\"\";\"";
            return pattern.substr(0, kBlock);
        }();
        const std::size_t repeat = 15 * 1024 * 1024 / kBlock;
        const std::string tail = Page();
        const std::string head =
            Status("200 OK", "Content-Length: " + std::to_string(repeat * kBlock + tail.size()) + "\r\n");
        row("page of 15 MiB of semicolons and quotes",
            Answer(kPageRoute, ScriptedResponse::stream(head, unit, repeat, tail)), Success(kAtImage), Trigger::Query, true);
    }
}

void TestFaultMatrix::matrix()
{
    QFETCH(Arrange, arrange);
    QFETCH(Trigger, trigger);
    QFETCH(Expectation, expected);
    QFETCH(bool, watchGaps);

    FaultRig rig;
    arrange(rig);
    runCase(rig, trigger, expected, watchGaps);
}

void TestFaultMatrix::unresolvableProxyHost()
{
    // A name lookup must not leave the machine: this case runs in a network namespace of
    // its own, with loopback only.
    if (!NetworkIsIsolated())
        QSKIP("needs a network namespace with loopback only (its own test entry provides one)");
    FaultRig rig;
    rig.setProxy("no-such-proxy.invalid:3128");
    runCase(rig, Trigger::Query, Prefix("Could not resolve proxy", 0), false);
}

void TestFaultMatrix::runCase(FaultRig& rig, Trigger trigger, const Expectation& expected,
                              bool watchGaps)
{
    WindowFixture& fixture = rig.fixture;
    MainWindow& form = *fixture.form;
    const int64_t before = ProcessProbe::ResidentKiB();
    const bool peakKnown = ProcessProbe::ResetPeakResident();
    EventLoopGapWatch gaps;

    if (trigger == Trigger::ClickAfterQuery) {
        QVERIFY(fixture.query());
        QVERIFY2(fixture.watcher.boxes.empty(), "the query before the click must succeed");
        Press(form.mapOverlay, Qt::LeftButton, kMapCentre);
        Release(form.mapOverlay, Qt::LeftButton, kMapCentre);
    } else {
        form.queryButton->click();
    }
    QVERIFY2(fixture.waitIdle(kCaseBoundMs), "the query did not end");

    const std::size_t boxes = expected.match == Match::Success ? 0 : 1;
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
        case Match::Success:
            break;
        }
    }

    QVERIFY(!form.queryBusy);
    QVERIFY(!QApplication::overrideCursor());
    QVERIFY2(!ProcessProbe::IsFileOpen("map.png"), "map.png is still open");
    QVERIFY2(ViewIsFinite(form.mapView), "the view holds an infinity or a NaN");
    if (expected.requests >= 0)
        QCOMPARE(int(fixture.server.requests().size()), expected.requests);
    QVERIFY2(rig.trap.requests().empty(), "a request left the map service's host");
    if (watchGaps)
        QVERIFY2(gaps.longestGap() < kMaxEventLoopGap,
                 qPrintable(QStringLiteral("the window did not answer for %1 ms")
                                .arg(gaps.longestGap().count())));
    if (kResidentSizeMeaningful) {
        const int64_t peak = peakKnown ? ProcessProbe::PeakResidentKiB() : ProcessProbe::ResidentKiB();
        QVERIFY2(peak - before < kMaxGrowthKiB,
                 qPrintable(QStringLiteral("resident size grew by %1 KiB").arg(peak - before)));
    }

    checkNextQueryWorks(rig, boxes);
}

void TestFaultMatrix::checkNextQueryWorks(FaultRig& rig, std::size_t boxesBefore)
{
    WindowFixture& fixture = rig.fixture;
    MainWindow& form = *fixture.form;
    fixture.server.listenAgain();
    form.proxyEdit->clear();
    form.serverEdit->clear();
    constexpr QRgb kColour = qRgb(30, 160, 90);
    fixture.serveMap({}, kColour);
    QVERIFY(fixture.query());
    QCOMPARE(fixture.watcher.boxes.size(), boxesBefore);
    QCOMPARE(form.picture().size(), QSize(400, 300));
    QCOMPARE(form.mapImage->grab().toImage().pixel(10, 10), kColour);
    QCOMPARE(form.latitudeEdit->text(), QStringLiteral("47.5"));
    QVERIFY(!ProcessProbe::IsFileOpen("map.png"));
}

QTEST_MAIN(TestFaultMatrix)
#include "test_fault_matrix.moc"
