/*
 * Runs a MapQuery against a scripted HTTP server on loopback and checks the exact order of its
 * signals and of the requests it sends. QueryRig ties server, client, query and Recorder together.
 * The Recorder turns signals into lines of text, which the tests compare with expected lists whose
 * {base} and {port} are filled in once the server's port is known. A query advances only while an
 * event loop runs, so a test starts it, waits for the "finished" line and then compares. The log
 * and the server's request list keep growing over several runs in one rig, so second runs are
 * checked by total counts or by joined lists.
 */
#include "errors.h"
#include "http_client.h"
#include "map_pages.h"
#include "map_query.h"
#include "png_decoding.h"
#include "scripted_http_server.h"
#include "test_files.h"

#include <QChildEvent>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// An upper limit only: the wait ends as soon as its condition holds, so only a failing test takes
// the full 15 seconds.
constexpr int kWaitMs = 15000;
// The served PNG is filled with this colour, so comparing one decoded pixel with it shows that the
// picture came from this server.
constexpr QRgb kMapColour = qRgb(40, 120, 200);

// Every signal of a query, in order, one line each; the receivers can add a reaction.
struct Recorder {
    // The lambdas keep a pointer to this recorder, so it must stay at one place in memory while
    // the query can still emit.
    explicit Recorder(MapQuery& query)
    {
        QObject::connect(&query, &MapQuery::pageAddressChanged, [this](const std::string& address) {
            // The line is logged before the reaction runs, here and in the other receivers. A
            // reaction that calls finishedCount() therefore already counts the signal it reacts
            // to.
            log << "address " + QString::fromStdString(address);
            react(onAddress);
        });
        QObject::connect(&query, &MapQuery::pageRead, [this](const MapPage& read) {
            log << QStringLiteral("page");
            page = read;
            react(onPage);
        });
        QObject::connect(&query, &MapQuery::pictureReady, [this](const QImage& shown) {
            log << QStringLiteral("picture %1x%2").arg(shown.width()).arg(shown.height());
            picture = shown;
            react(onPicture);
        });
        QObject::connect(&query, &MapQuery::failed, [this](const QString& message) {
            log << "failed " + message;
            react(onFailed);
        });
        QObject::connect(&query, &MapQuery::finished, [this] {
            log << QStringLiteral("finished");
            react(onFinished);
        });
    }

    static void react(const std::function<void()>& reaction)
    {
        // An unset reaction is skipped, since calling an empty std::function would throw.
        if (reaction)
            reaction();
    }

    // Matches whole lines, so a failure message that merely contains the word does not count. The
    // total covers all runs since the recorder was made.
    int finishedCount() const { return int(log.count(QStringLiteral("finished"))); }

    QStringList log;
    MapPage page;
    QImage picture;
    std::function<void()> onAddress, onPage, onPicture, onFailed, onFinished;
};

// A query against a scripted service on loopback.
struct QueryRig {
    // The order of these members matters: the query needs the client and the recorder needs the
    // query when they are built. Destruction goes the other way, so the query is gone before the
    // client and the server.
    ScriptedHttpServer server;
    HttpClient http;
    MapQuery query{http};
    Recorder recorder{query};

    // Has no slash at the end; paths are appended as they stand, as in "{base}/map?rq=start".
    std::string base() const { return "http://" + server.authority(); }

    void serveMap(const PageView& view = {})
    {
        // Routes are keyed by path without the query string, so "/map" answers both
        // "/map?rq=start" and "/map?rq=given". Setting a path again replaces its answer; several
        // tests call this first and then override one route.
        server.route("/", ScriptedResponse::ok(startPage("/map?rq=start")));
        server.route("/map", ScriptedResponse::ok(mapPage(view)));
        server.route("/image.png",
                     ScriptedResponse::ok(pngBytes(400, 300, kMapColour), "image/png"));
    }

    void start(const std::string& pageAddress = {}, const ProxySetting& proxy = {})
    {
        // With an empty page address the query begins at the start page and finds the address
        // there; with one given it goes straight to that page.
        query.start(parseServiceBase(base()), proxy, pageAddress);
    }

    bool waitFinished(int count = 1)
    {
        // Spins the event loop, which is what moves the query on. The count is a total for the
        // rig: after one finished run, waiting for the next takes 2, because 1 would return at
        // once.
        return QTest::qWaitFor([&] { return recorder.finishedCount() >= count; }, kWaitMs);
    }

    QStringList targets() const
    {
        QStringList list;
        for (const RecordedRequest& request : server.requests())
            list << QString::fromStdString(request.target());
        return list;
    }

    // Fills in {base} and {port}.
    QString expand(QString text) const
    {
        // Data rows are built before any rig exists, so they can't know the port and carry
        // placeholders instead. Text without placeholders comes back unchanged.
        return text.replace("{base}", QString::fromStdString(base()))
            .replace("{port}", QString::number(server.port()));
    }

    QStringList expand(const QStringList& lines) const
    {
        QStringList list;
        for (const QString& line : lines)
            list << expand(line);
        return list;
    }
};

using Arrange = std::function<void(QueryRig&)>;

// What one undisturbed run from the start page reports, still to be passed through expand().
const QStringList kWholeRun = {"address {base}/map?rq=start", "page", "picture 400x300",
                               "finished"};

} // namespace

// Lets a std::function be stored in a test data column. It has to stand outside the unnamed
// namespace, because it specialises a Qt template.
Q_DECLARE_METATYPE(Arrange)

class TestMapQuery : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init() before each test function and before each data row; a slot ending in
    // _data supplies the rows for the slot of the same name.
    void init();
    void paths_data();
    void paths();
    void stepsDeliverPageAndPicture();
    void pageGoesOnAFreshConnection();
    void proxyCarriesEveryRequest();
    void cancelDuringTransfer_data();
    void cancelDuringTransfer();
    void cancelBeforeTheFirstStep();
    void cancelDuringDecoding();
    void startWhileRunningIsIgnored();
    void nextQueryStartsFromFinished();
    void failedReceiverSpinsAndCancels();
    void cancelFromPageRead();
    void destroyedWhileRunningStaysSilent();
    void drawAddressComesFromTheLastPage_data();
    void drawAddressComesFromTheLastPage();
};

void TestMapQuery::init()
{
    // Removes a picture left by an earlier test, so that a check of the file can't pass on old
    // bytes.
    QFile::remove(MapQuery::kImageFile);
}

void TestMapQuery::paths_data()
{
    QTest::addColumn<Arrange>("arrange");
    QTest::addColumn<QString>("pageAddress");
    QTest::addColumn<QStringList>("reports");
    QTest::addColumn<QStringList>("targets");

    const QStringList wholeChain = {"/", "/map?rq=start", "/image.png?v=1"};
    // The view is captured by value because the row runs long after this function has returned.
    // The explicit Arrange gives the cell the column's exact type, which a bare lambda would not
    // have.
    const auto serve = [](PageView view) {
        return Arrange([view](QueryRig& rig) { rig.serveMap(view); });
    };
    // Serves the whole map, then replaces the answer of one path, so the run goes well up to that
    // step. Only the pointer to the path is kept, so pass a string literal.
    const auto answering = [](const char* path, std::string bytes) {
        return Arrange([path, bytes](QueryRig& rig) {
            rig.serveMap();
            rig.server.route(path, ScriptedResponse::send(bytes));
        });
    };
    const std::string notFound = httpResponseBytes("404 Not Found", "<html>gone</html>");

    QTest::newRow("from the start page") << serve({}) << "" << kWholeRun << wholeChain;
    // The caller already knows this address, so no "address" line is expected, and the start page
    // is not requested.
    QTest::newRow("page address given")
        << serve({}) << "{base}/map?rq=given" << QStringList{"page", "picture 400x300", "finished"}
        << QStringList{"/map?rq=given", "/image.png?v=1"};
    // Without the variable the page address is the base, so the start page comes back as
    // the page, and again as the image.
    QTest::newRow("start page without the variable") << Arrange([](QueryRig& rig) {
        rig.server.route("/", ScriptedResponse::ok("<html>no script here</html>"));
    }) << "" << QStringList{"address {base}", "page", "failed Not a PNG file", "finished"}
                                                     << QStringList{"/", "/", "/"};
    QTest::newRow("start page 404")
        << answering("/", notFound) << "" << QStringList{"failed 404 Not Found", "finished"}
        << QStringList{"/"};
    QTest::newRow("page 404") << answering("/map", notFound) << ""
                              << QStringList{"address {base}/map?rq=start", "failed 404 Not Found",
                                             "finished"}
                              << QStringList{"/", "/map?rq=start"};
    QTest::newRow("image 404") << answering("/image.png", notFound) << ""
                               << QStringList{"address {base}/map?rq=start", "page",
                                              "failed 404 Not Found", "finished"}
                               << wholeChain;
    // Nothing listens, so no request is recorded. The number 111 is Linux's code for a refused
    // connection, which ties this row to that platform.
    QTest::newRow("connection refused")
        << Arrange([](QueryRig& rig) { rig.server.stopListening(); }) << ""
        << QStringList{"failed Could not connect to 127.0.0.1 port {port}: Connection refused "
                       "(error 111)",
                       "finished"}
        << QStringList{};
    {
        PageView view;
        // 1E19 is a valid double but lies above the largest signed 64-bit integer, about 9.22E18.
        // The page is still reported before the failure, and the image is not requested.
        view.zoomCurrent = "1E19";
        QTest::newRow("zoom beyond 64 bits")
            << serve(view) << ""
            << QStringList{"address {base}/map?rq=start", "page",
                           "failed Invalid floating point operation", "finished"}
            << QStringList{"/", "/map?rq=start"};
        // Resets the zoom, so that the next row fails on the latitude alone. A double ends near
        // 1.8E308, well below 1E400.
        view = {};
        view.centreLat = "1E400";
        QTest::newRow("latitude beyond the double range")
            << serve(view) << ""
            << QStringList{"address {base}/map?rq=start", "page",
                           "failed Floating point overflow", "finished"}
            << QStringList{"/", "/map?rq=start"};
    }
    QTest::newRow("image not a PNG")
        << Arrange([](QueryRig& rig) {
               rig.serveMap();
               rig.server.route("/image.png", ScriptedResponse::ok("<html>no map</html>"));
           })
        << ""
        << QStringList{"address {base}/map?rq=start", "page", "failed Not a PNG file", "finished"}
        << wholeChain;
    // Announced one byte over the limit, so it fails before any of it is sent.
    QTest::newRow("oversized page")
        << answering("/map", "HTTP/1.1 200 OK\r\nContent-Length: " +
                                 std::to_string(MapQuery::kMaxPageBytes + 1) + "\r\n\r\n")
        << ""
        << QStringList{"address {base}/map?rq=start",
                       "failed The response from 127.0.0.1 port {port} is larger than 16777216 "
                       "bytes",
                       "finished"}
        << QStringList{"/", "/map?rq=start"};
    // Addresses: every one the query sends stays on the service's host.
    QTest::newRow("page address given on another host")
        << serve({}) << "http://127.0.0.2:1/map"
        << QStringList{"failed Refused address 'http://127.0.0.2:1/map': it does not lead to "
                       "the map service host",
                       "finished"}
        << QStringList{};
    QTest::newRow("start page names another host")
        << Arrange([](QueryRig& rig) {
               rig.server.route("/", ScriptedResponse::ok(startPage("@127.0.0.2:1/map")));
           })
        << ""
        << QStringList{"address {base}@127.0.0.2:1/map",
                       "failed Refused address '{base}@127.0.0.2:1/map': it does not lead to "
                       "the map service host",
                       "finished"}
        << QStringList{"/"};
    {
        PageView view;
        view.imageName = ":1/image.png";
        QTest::newRow("image address on another port")
            << serve(view) << ""
            << QStringList{"address {base}/map?rq=start", "page",
                           "failed Refused address '{base}:1/image.png': it does not lead to the "
                           "map service host",
                           "finished"}
            << QStringList{"/", "/map?rq=start"};
    }
}

void TestMapQuery::paths()
{
    QFETCH(Arrange, arrange);
    QFETCH(QString, pageAddress);
    QFETCH(QStringList, reports);
    QFETCH(QStringList, targets);

    QueryRig rig;
    arrange(rig);
    rig.start(rig.expand(pageAddress).toStdString());
    // The query counts as running from start() on, before its first step has been taken.
    QVERIFY(rig.query.isRunning());
    // Nothing is reported from inside start(), not even a refused address.
    QVERIFY(rig.recorder.log.isEmpty());
    QVERIFY(rig.waitFinished());
    QVERIFY(!rig.query.isRunning());
    QCOMPARE(rig.recorder.log, rig.expand(reports));
    // Compared before the second run, which adds its own requests to the same list.
    QCOMPARE(rig.targets(), targets);
    // Nothing trails the end of the run: the next one reports only its own signals.
    rig.server.listenAgain();
    // Puts the good answers back over whatever the row arranged.
    rig.serveMap();
    // Without a page address, even for rows that gave one, so the second run adds exactly
    // kWholeRun to the log.
    rig.start();
    QVERIFY(rig.waitFinished(2));
    QCOMPARE(rig.recorder.log, rig.expand(reports + kWholeRun));
}

void TestMapQuery::stepsDeliverPageAndPicture()
{
    QueryRig rig;
    PageView view;
    // Served in quotes and with a trailing zero. The text kept from the page loses the quotes but
    // keeps "47.50", while the parsed view holds the number 47.5.
    view.centreLat = "\"47.50\"";
    view.zoomCurrent = "401";
    rig.serveMap(view);
    rig.start();
    QVERIFY(rig.waitFinished());
    QCOMPARE(rig.recorder.log, rig.expand(kWholeRun));

    const MapPage& page = rig.recorder.page;
    QCOMPARE(page.text, mapPage(view));
    QCOMPARE(page.latitudeText, std::string("47.50"));
    QCOMPARE(page.zoomText, std::string("401"));
    QCOMPARE(page.view.centreLat, 47.5);
    QCOMPARE(page.view.zoomCurrent, 401);
    QCOMPARE(rig.query.pageLinks().imageName, std::string("/image.png?v=1"));
    QCOMPARE(rig.recorder.picture.size(), QSize(400, 300));
    QCOMPARE(rig.recorder.picture.pixel(200, 150), kMapColour);
    // The file must hold the served bytes exactly, not a picture encoded again.
    QCOMPARE(fileBytes(MapQuery::kImageFile),
             QByteArray::fromStdString(pngBytes(400, 300, kMapColour)));
    // The decoding went with its run.
    QTRY_VERIFY(!rig.query.findChild<PngDecoding*>());
}

void TestMapQuery::pageGoesOnAFreshConnection()
{
    QueryRig rig;
    rig.serveMap();
    // The start page offers to keep its connection; the page is asked on a new one anyway.
    rig.server.route(
        "/", ScriptedResponse::send(httpResponseBytes("200 OK", startPage("/map?rq=start")), true));
    rig.start();
    QVERIFY(rig.waitFinished());
    QCOMPARE(rig.recorder.log, rig.expand(kWholeRun));
    const auto& requests = rig.server.requests();
    // The size is checked first, since the next checks index into the list.
    QCOMPARE(requests.size(), std::size_t{3});
    QCOMPARE_NE(requests[1].connection, requests[0].connection);
    // The first connection must also be closed by the client, not just left idle.
    QTRY_VERIFY(rig.server.closedByPeer(requests[0].connection));
}

void TestMapQuery::proxyCarriesEveryRequest()
{
    QueryRig rig;
    ScriptedHttpServer proxy;
    proxy.route("/", ScriptedResponse::ok(startPage("/map?rq=start")));
    proxy.route("/map", ScriptedResponse::ok(mapPage({})));
    proxy.route("/image.png", ScriptedResponse::ok(pngBytes(400, 300, kMapColour), "image/png"));
    // The base stays that of rig.server, whereas the connection goes to the proxy. This is why the
    // expected request lines carry full addresses on the rig's base.
    rig.start({}, ProxySetting{"127.0.0.1", int(proxy.port())});
    QVERIFY(rig.waitFinished());
    QCOMPARE(rig.recorder.log, rig.expand(kWholeRun));
    // Nothing may reach the service directly.
    QVERIFY(rig.server.requests().empty());
    QStringList lines;
    for (const RecordedRequest& request : proxy.requests())
        lines << QString::fromStdString(request.requestLine());
    QCOMPARE(lines,
             rig.expand(QStringList{"GET {base}/ HTTP/1.1", "GET {base}/map?rq=start HTTP/1.1",
                                    "GET {base}/image.png?v=1 HTTP/1.1"}));
}

void TestMapQuery::cancelDuringTransfer_data()
{
    QTest::addColumn<QString>("silentPath");
    QTest::addColumn<QStringList>("reports");
    // The reports also tell cancelDuringTransfer() how many requests to wait for, so a new row
    // must keep both numbers equal.
    QTest::newRow("start page") << "/" << QStringList{"finished"};
    QTest::newRow("page") << "/map" << QStringList{"address {base}/map?rq=start", "finished"};
    QTest::newRow("image") << "/image.png"
                           << QStringList{"address {base}/map?rq=start", "page", "finished"};
}

void TestMapQuery::cancelDuringTransfer()
{
    QFETCH(QString, silentPath);
    QFETCH(QStringList, reports);

    QueryRig rig;
    rig.serveMap();
    // This path takes the request but gets no answer, so the run stays in that step until it is
    // cancelled.
    rig.server.route(silentPath.toStdString(), ScriptedResponse::silent());
    rig.start();
    // Each step before the silent one gives one report, and "finished" stands for the silent step
    // itself. For "/map" that is the address and "finished": two reports, two requests.
    const auto requests = std::size_t(reports.size());
    QTRY_COMPARE(rig.server.requests().size(), requests);
    rig.query.cancel();
    // There is no wait between cancel() and these checks: the query must stop and report
    // "finished" before cancel() returns.
    QVERIFY(!rig.query.isRunning());
    QCOMPARE(rig.recorder.log, rig.expand(reports));
    // Cancelling must also drop the connection that is still waiting for its answer.
    QTRY_VERIFY(rig.server.closedByPeer(rig.server.requests().back().connection));
    // The next run reports only its own signals and writes its own picture.
    rig.serveMap();
    rig.start();
    QVERIFY(rig.waitFinished(2));
    QCOMPARE(rig.recorder.log, rig.expand(reports + kWholeRun));
    QCOMPARE(rig.server.requests().size(), requests + 3);
    QCOMPARE(rig.recorder.picture.pixel(0, 0), kMapColour);
}

void TestMapQuery::cancelBeforeTheFirstStep()
{
    QueryRig rig;
    rig.serveMap();
    rig.start();
    // The event loop has not run since start(), so no request has gone out yet.
    rig.query.cancel();
    QCOMPARE(rig.recorder.log, QStringList{"finished"});
    rig.start();
    QVERIFY(rig.waitFinished(2));
    QCOMPARE(rig.recorder.log, rig.expand(QStringList{"finished"} + kWholeRun));
    // Three requests belong to the second run alone. A first step left over from the cancelled run
    // would add to them.
    QCOMPARE(rig.server.requests().size(), std::size_t{3});
}

void TestMapQuery::cancelDuringDecoding()
{
    // Cancels from the event loop as soon as the decoding is made, before it can report.
    class CancelOnDecoding : public QObject {
    public:
        explicit CancelOnDecoding(MapQuery& query) : m_query(query) {}
        bool decodingWasThere = false;
        bool decodingDropped = false;

    protected:
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::ChildAdded) {
                // ChildAdded is sent while the child's QObject base is being constructed, when
                // findChild() can't yet recognise it as a PngDecoding. The queued call runs once
                // the object is complete.
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        // Proves that the cancel hit the decoding step and not some earlier child
                        // of the query.
                        decodingWasThere = m_query.findChild<PngDecoding*>() != nullptr;
                        m_query.cancel();
                        // Looked up straight after cancel(), so the decoding must leave the query
                        // at once and not on a later turn of the event loop.
                        decodingDropped = m_query.findChild<PngDecoding*>() == nullptr;
                    },
                    Qt::QueuedConnection);
            }
            // Only watches; the event goes on to the query.
            return false;
        }

    private:
        MapQuery& m_query;
    };

    QueryRig rig;
    rig.serveMap();
    CancelOnDecoding canceller(rig.query);
    rig.query.installEventFilter(&canceller);
    rig.start();
    QVERIFY(rig.waitFinished());
    QVERIFY(canceller.decodingWasThere);
    QVERIFY(canceller.decodingDropped);
    QCOMPARE(rig.recorder.log,
             rig.expand(QStringList{"address {base}/map?rq=start", "page", "finished"}));
    // Otherwise the second run would be cancelled at its decoding too.
    rig.query.removeEventFilter(&canceller);

    rig.start();
    QVERIFY(rig.waitFinished(2));
    // Skips the three lines of the cancelled run.
    QCOMPARE(rig.recorder.log.mid(3), rig.expand(kWholeRun));
}

void TestMapQuery::startWhileRunningIsIgnored()
{
    QueryRig rig;
    rig.serveMap();
    rig.start();
    // Names a different page, so that a second start taken up by mistake would show in the
    // targets.
    rig.start(rig.base() + "/map?rq=second");
    QVERIFY(rig.waitFinished());
    QCOMPARE(rig.recorder.log, rig.expand(kWholeRun));
    QCOMPARE(rig.targets(), (QStringList{"/", "/map?rq=start", "/image.png?v=1"}));
}

void TestMapQuery::nextQueryStartsFromFinished()
{
    QueryRig rig;
    rig.serveMap();
    rig.recorder.onFinished = [&] {
        // Without this condition each finished run would start another. The second "finished"
        // makes the count 2 and ends the chain.
        if (rig.recorder.finishedCount() == 1)
            rig.start(rig.base() + "/map?rq=next");
    };
    rig.start();
    QVERIFY(rig.waitFinished(2));
    // The second run gets its page address, so it reports no "address" and does not ask for "/".
    // That it starts at all shows the query is no longer running when it emits finished.
    QCOMPARE(rig.recorder.log,
             rig.expand(kWholeRun + QStringList{"page", "picture 400x300", "finished"}));
    QCOMPARE(rig.targets(), (QStringList{"/", "/map?rq=start", "/image.png?v=1", "/map?rq=next",
                                         "/image.png?v=1"}));
}

void TestMapQuery::failedReceiverSpinsAndCancels()
{
    QueryRig rig;
    rig.server.route("/", ScriptedResponse::send(httpResponseBytes("404 Not Found", "")));
    bool runningInFailed = false;
    // As a modal error box would: an event loop of its own, and the user pressing the query
    // button, then Escape in it.
    rig.recorder.onFailed = [&] {
        // The run is still going on while failed is being delivered, which is why the start()
        // below must do nothing.
        runningInFailed = rig.query.isRunning();
        rig.start();
        // Lets the event loop turn, so that a run started by mistake would get as far as sending a
        // request.
        QTest::qWait(50);
        // Ends the failed run from inside its own signal. The log must still show a single
        // "finished", not one from cancel() and another once the receiver returns.
        rig.query.cancel();
        QTest::qWait(50);
    };
    rig.start();
    QVERIFY(rig.waitFinished());
    QVERIFY(runningInFailed);
    QCOMPARE(rig.recorder.log, (QStringList{"failed 404 Not Found", "finished"}));
    QCOMPARE(rig.server.requests().size(), std::size_t{1});
}

void TestMapQuery::cancelFromPageRead()
{
    QueryRig rig;
    rig.serveMap();
    // Cancels while the query is still inside its own emit, so it has to notice on return that the
    // run is over.
    rig.recorder.onPage = [&] { rig.query.cancel(); };
    rig.start();
    QVERIFY(rig.waitFinished());
    QCOMPARE(rig.recorder.log,
             rig.expand(QStringList{"address {base}/map?rq=start", "page", "finished"}));
    // Cleared so that the second run can go through to its picture.
    rig.recorder.onPage = {};
    rig.start();
    QVERIFY(rig.waitFinished(2));
    // The cancelled run never asked for its image.
    QCOMPARE(rig.targets(),
             (QStringList{"/", "/map?rq=start", "/", "/map?rq=start", "/image.png?v=1"}));
}

void TestMapQuery::destroyedWhileRunningStaysSilent()
{
    ScriptedHttpServer server;
    server.route("/", ScriptedResponse::silent());
    HttpClient http;
    // Held by pointer and without a rig, because the query must be destroyed on its own while
    // client and server live on.
    auto query = std::make_unique<MapQuery>(http);
    QSignalSpy finished(query.get(), &MapQuery::finished);
    QSignalSpy failed(query.get(), &MapQuery::failed);
    query->start(parseServiceBase("http://" + server.authority()), {}, {});
    // Waits until the request has arrived, so that the query is destroyed in the middle of a
    // transfer.
    QTRY_COMPARE(server.requests().size(), std::size_t{1});
    query.reset();
    // The retries also keep the event loop turning, giving a stray signal time to show before the
    // counts are checked.
    QTRY_VERIFY(server.closedByPeer(0));
    QCOMPARE(finished.size(), 0);
    QCOMPARE(failed.size(), 0);
}

void TestMapQuery::drawAddressComesFromTheLastPage_data()
{
    // The type has to match the cells exactly, hence std::size_t{3} and not a plain 3 in the rows.
    QTest::addColumn<std::size_t>("pad");
    QTest::addColumn<bool>("refused");
    const std::size_t drawTail =
        std::string("rq=draw&lat=10&long=-20.5&zoom=30&width=400&height=300").size();
    // "/map?pad=", the pad and "&" before the draw request's own parameters.
    const std::size_t longestPad = HttpClient::kMaxTargetBytes - 10 - drawTail;
    QTest::newRow("short") << std::size_t{3} << false;
    QTest::newRow("longest that can be sent") << longestPad << false;
    QTest::newRow("one byte too long") << longestPad + 1 << true;
}

void TestMapQuery::drawAddressComesFromTheLastPage()
{
    QFETCH(std::size_t, pad);
    QFETCH(bool, refused);

    QueryRig rig;
    PageView served;
    // Ends in "&" because the draw parameters are appended to it directly.
    served.retriever = "/map?pad=" + std::string(pad, 'p') + "&";
    rig.serveMap(served);
    rig.start();
    QVERIFY(rig.waitFinished());
    const std::string found = rig.base() + "/map?rq=start";
    // The finished run leaves the page's own address in place, which the refused row compares with
    // again below.
    QCOMPARE(rig.query.pageAddress(), found);

    // The retriever is the last page's; the centre and zoom are the view's.
    MapView view = rig.recorder.page.view;
    // These differ from what the page was served with, so the address shows whether the passed
    // view was used.
    view.centreLat = 10;
    view.centreLon = -20.5;
    view.zoomCurrent = 30;
    const std::string address =
        rig.base() + served.retriever + "rq=draw&lat=10&long=-20.5&zoom=30&width=400&height=300";
    const ServiceBase base = parseServiceBase(rig.base());
    if (refused) {
        QVERIFY_THROWS_EXCEPTION(Error, rig.query.composeDrawAddress(base, view));
        // Nothing reported, and the address it had stays.
        QCOMPARE(rig.recorder.log, rig.expand(kWholeRun));
        QCOMPARE(rig.query.pageAddress(), found);
        return;
    }
    // Composing reports the new address before it returns, and starts no run.
    QVERIFY_THROWS_NO_EXCEPTION(rig.query.composeDrawAddress(base, view));
    QCOMPARE(rig.recorder.log, rig.expand(kWholeRun)
                                   << "address " + QString::fromStdString(address));
    QCOMPARE(rig.query.pageAddress(), address);
    QVERIFY(!rig.query.isRunning());
}

// A core application is enough here, as QImage needs no window system.
QTEST_GUILESS_MAIN(TestMapQuery)
#include "test_map_query.moc"
