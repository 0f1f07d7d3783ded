#include "fault_probe.h"
#include "local_map_service.h"
#include "main_window.h"
#include "page_memo.h"
#include "test_files.h"
#include "window_fixture.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>

#include <filesystem>
#include <map>
#include <memory>

using namespace std::chrono_literals;

namespace {

const std::string kUserAgent = "Mozilla/3.0 (compatible; Indy Library)";
// Address lengths that stand for the longest address the client sends, and one longer.
constexpr int kLongest = -1;
constexpr int kOneTooLong = -2;

std::string expectedRequest(const std::string& target, const std::string& host)
{
    return "GET " + target + " HTTP/1.1\r\nHost: " + host +
           "\r\nAccept: text/html, */*\r\nUser-Agent: " + kUserAgent + "\r\n\r\n";
}

// The memo's text as stored, each line break as "\n" (no character folded into another).
QString memoShows(const QPlainTextEdit* memo)
{
    return memo->document()->toRawText().replace(QChar::ParagraphSeparator, u'\n');
}

// Keyboard focus from `first` on, Tab after Tab, until it comes back.
QList<QWidget*> tabStops(QWidget* first)
{
    first->setFocus();
    QList<QWidget*> stops;
    while (stops.size() < 100) {
        QWidget* focused = QApplication::focusWidget();
        if (!focused || stops.contains(focused))
            break;
        stops << focused;
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    return stops;
}

bool showsWhole(const QWidget& window, const QWidget* control)
{
    return window.rect().contains(QRect(control->mapTo(&window, QPoint(0, 0)), control->size()));
}

// A map page behind `lineCount` lines of `line`, sent as the client reads, so that the
// server in the same thread never queues the whole page at once.
void serveLinesThenPage(WindowFixture& fixture, const std::string& line, std::size_t lineCount)
{
    const std::string tail = mapPage({});
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                             std::to_string(line.size() * lineCount + tail.size()) + "\r\n\r\n";
    fixture.server.route("/", ScriptedResponse::ok(startPage("/map?rq=start")));
    fixture.server.route("/map", ScriptedResponse::stream(head, line, lineCount, tail));
    fixture.server.route("/image.png", ScriptedResponse::ok(pngBytes(4, 4, qRgb(1, 2, 3))));
}

// The page memo may go on filling after the query: waits until it shows the whole page.
bool pageShown(QSignalSpy& shown)
{
    return shown.count() == 1 || (shown.wait(60000) && shown.count() == 1);
}

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    void init();
    void controls_data();
    void controls();
    void windowAndTabOrder();
    void tabStopsShowInsideTheWindow();
    void fieldsAreNamedByTheirCaptions();
    void firstQueryReadsStartPageThenMap();
    void laterQueryGoesStraightToThePage();
    void pageBytesRoundTripThroughThePageAddressField();
    void pageShowsWholeInMemo_data();
    void pageShowsWholeInMemo();
    void pageOfTooManyLinesShowsCut();
    void largePagesKeepTheWindowAnswering_data();
    void largePagesKeepTheWindowAnswering();
    void longAddresses_data();
    void longAddresses();
    void queryThroughRecordingProxy();
    void proxyField_data();
    void proxyField();
    void failures_data();
    void failures();
    void refusalShowsPageBytesReadably();
    void failedImageKeepsPictureAndWritesErrorBody();
    void startPageWithoutAddress();
    void refusedStartPageStaysInTheField();
    void pageOutOfRangeKeepsWhatItGave();
    void secondPressDuringQueryIsIgnored();
    void tricklingServiceIsLeftAfterTheLowSpeedTime();
    void windowAnswersDuringSilentQuery();
    void unwritableImageFile();
};

void TestMainWindow::init()
{
    QFile::remove("map.png");
    std::filesystem::remove_all("map.png");
}

void TestMainWindow::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("text");
    auto row = [](const char* name, QRect rect, bool enabled, const QString& text) {
        QTest::newRow(name) << QString::fromLatin1(name) << rect << enabled << text;
    };
    row("pageAddressLabel", {16, 16, 57, 13}, true, "MAP Server");
    row("pageAddressEdit", {24, 32, 401, 21}, false, "");
    row("proxyLabel", {16, 64, 26, 13}, true, "Proxy");
    row("proxyEdit", {24, 80, 401, 21}, true, "");
    row("latitudeLabel", {16, 112, 16, 13}, true, "Lat");
    row("longitudeLabel", {168, 112, 24, 13}, true, "Long");
    row("zoomLabel", {320, 112, 27, 13}, true, "Zoom");
    row("latitudeEdit", {24, 128, 121, 21}, false, "");
    row("longitudeEdit", {176, 128, 121, 21}, false, "");
    row("zoomEdit", {328, 128, 97, 21}, false, "");
    row("queryButton", {24, 160, 401, 25}, true, "Map Query");
    row("mapLabel", {16, 192, 21, 13}, true, "Map");
    row("mapImage", {24, 208, 400, 300}, true, "");
    row("mapOverlay", {24, 208, 401, 297}, true, "");
    row("pageMemo", {16, 520, 409, 81}, true, "Memo1");
    row("pointsStreamLabel", {432, 16, 65, 13}, true, "Points Stream");
    row("pointsStreamMemo", {448, 32, 185, 121}, true,
        "Name;Lat;Long;Memo\n1Noname;47.995439;19.840025;1\n2Noname;47.781535;19.209529;2\n"
        "3Noname;47.246775;20.490224;3");
    row("importButton", {440, 160, 75, 25}, true, "Import...");
    row("exportButton", {560, 160, 75, 25}, true, "Export...");
    row("pointNameLabel", {440, 192, 24, 13}, true, "Point");
    row("pointNameEdit", {448, 208, 185, 21}, true, "");
    row("pointIdLabel", {440, 232, 11, 13}, true, "ID");
    row("pointIdEdit", {448, 248, 121, 21}, false, "");
    row("pointLatitudeLabel", {440, 272, 15, 13}, true, "Lat");
    row("pointLatitudeEdit", {448, 288, 121, 21}, false, "");
    row("pointLongitudeLabel", {440, 312, 24, 13}, true, "Long");
    row("pointLongitudeEdit", {448, 328, 121, 21}, false, "");
    row("pointMemoLabel", {440, 352, 29, 13}, true, "Memo");
    row("pointMemoEdit", {448, 368, 185, 97}, true, "MemoPOIMemo");
    row("applyButton", {448, 480, 49, 25}, true, "Apply");
    row("cancelButton", {504, 480, 49, 25}, true, "Cancel");
}

void TestMainWindow::controls()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(bool, enabled);
    QFETCH(QString, text);
    WindowFixture fixture;
    auto* control = fixture.form->findChild<QWidget*>(name);
    QVERIFY(control);
    QCOMPARE(control->parentWidget(), fixture.form.get());
    if (qobject_cast<QLabel*>(control)) {
        // Captions keep their place and grow to fit their text.
        QCOMPARE(control->pos(), geometry.topLeft());
        QCOMPARE(control->height(), geometry.height());
        QVERIFY(control->width() >= geometry.width());
        QVERIFY(control->width() >= control->sizeHint().width());
    } else {
        QCOMPARE(control->geometry(), geometry);
    }
    QCOMPARE(control->isEnabled(), enabled);
    if (auto* label = qobject_cast<QLabel*>(control))
        QCOMPARE(label->text(), text);
    else if (auto* edit = qobject_cast<QLineEdit*>(control))
        QCOMPARE(edit->text(), text);
    else if (auto* memo = qobject_cast<QPlainTextEdit*>(control))
        QCOMPARE(memo->toPlainText(), text);
    else if (auto* button = qobject_cast<QPushButton*>(control))
        QCOMPARE(button->text(), text);
}

void TestMainWindow::windowAndTabOrder()
{
    WindowFixture fixture;
    MainWindow& form = *fixture.form;
    QCOMPARE(form.windowTitle(), QStringLiteral("Form1"));
    QCOMPARE(form.size(), QSize(642, 515));
    QVERIFY(form.pointsStreamMemo->lineWrapMode() == QPlainTextEdit::NoWrap);
    // The map area lies over the image, same origin; the image stays beneath.
    QVERIFY(form.children().indexOf(form.mapOverlay) > form.children().indexOf(form.mapImage));

    const QStringList expected = {"pageAddressEdit",   "latitudeEdit",       "longitudeEdit",
                                  "zoomEdit",          "queryButton",        "pageMemo",
                                  "mapOverlay",        "proxyEdit",          "pointMemoEdit",
                                  "pointLatitudeEdit", "pointLongitudeEdit", "pointIdEdit",
                                  "pointNameEdit",     "applyButton",        "cancelButton",
                                  "importButton",      "exportButton",       "pointsStreamMemo"};
    QStringList chain;
    QWidget* widget = form.pageAddressEdit;
    for (int i = 0; i < expected.size(); ++i) {
        chain << widget->objectName();
        widget = widget->nextInFocusChain();
        while (widget->objectName().isEmpty() || !expected.contains(widget->objectName()))
            widget = widget->nextInFocusChain();
    }
    QCOMPARE(chain, expected);
}

void TestMainWindow::tabStopsShowInsideTheWindow()
{
    WindowFixture fixture;
    MainWindow& form = *fixture.form;
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));

    // At the start size the page memo lies below the window: Tab never goes there.
    const QList<QWidget*> stops = tabStops(form.queryButton);
    QVERIFY(stops.size() >= 9);
    for (const QWidget* stop : stops)
        QVERIFY2(showsWhole(form, stop), qPrintable(stop->objectName()));
    QVERIFY(!stops.contains(form.pageMemo));

    // Enlarged until the memo shows whole, it is a Tab stop again, after "Map Query".
    form.resize(642, 601);
    QTRY_VERIFY(showsWhole(form, form.pageMemo));
    const QList<QWidget*> enlarged = tabStops(form.queryButton);
    QCOMPARE(enlarged.size(), stops.size() + 1);
    QCOMPARE(enlarged.at(1), form.pageMemo);

    // Half hidden, it still takes a click but no Tab.
    form.resize(642, 560);
    QTRY_VERIFY(!showsWhole(form, form.pageMemo));
    QCOMPARE(tabStops(form.queryButton), stops);
    QTest::mouseClick(form.pageMemo->viewport(), Qt::LeftButton, {}, QPoint(20, 10));
    QCOMPARE(QApplication::focusWidget(), form.pageMemo);

    // Out of sight with the focus: the focus moves on to the next control, the map area.
    form.resize(642, 515);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(form.mapOverlay));
    QCOMPARE(tabStops(form.queryButton), stops);
}

void TestMainWindow::fieldsAreNamedByTheirCaptions()
{
    WindowFixture fixture;
    MainWindow& form = *fixture.form;
    for (QLabel* label : form.findChildren<QLabel*>()) {
        if (label == form.mapLabel)
            continue;
        QVERIFY2(label->buddy(), qPrintable(label->objectName()));
        QCOMPARE(label->buddy()->accessibleName(), label->text());
    }
    QCOMPARE(form.mapOverlay->accessibleName(), QStringLiteral("Map"));
    fixture.serveMap();
    QVERIFY(fixture.query());
    QCOMPARE(form.mapOverlay->accessibleDescription(),
             QStringLiteral("Map centred at latitude 47.5, longitude 19.5, zoom 400. Arrow keys "
                            "move the map by a quarter, + and - zoom by two, Ctrl+C copies the "
                            "centre."));
}

void TestMainWindow::firstQueryReadsStartPageThenMap()
{
    WindowFixture fixture;
    PageView view;
    fixture.serveMap(view, qRgb(10, 200, 30));
    QVERIFY(fixture.query());
    QVERIFY(fixture.watcher.boxes.empty());

    const auto& requests = fixture.server.requests();
    QCOMPARE(requests.size(), size_t{3});
    const std::string host = fixture.server.authority();
    QCOMPARE(requests[0].raw, expectedRequest("/", host));
    QCOMPARE(requests[1].raw, expectedRequest("/map?rq=start", host));
    QCOMPARE(requests[2].raw, expectedRequest("/image.png?v=1", host));

    MainWindow& form = *fixture.form;
    QCOMPARE(form.pageAddressEdit->text().toStdString(), fixture.base() + "/map?rq=start");
    QCOMPARE(form.latitudeEdit->text(), QStringLiteral("47.5"));
    QCOMPARE(form.longitudeEdit->text(), QStringLiteral("19.5"));
    QCOMPARE(form.zoomEdit->text(), QStringLiteral("400"));
    QCOMPARE(form.mapView().centreLat, 47.5);
    QCOMPARE(form.mapView().centreLon, 19.5);
    QCOMPARE(form.mapView().west, 19.4);
    QCOMPARE(form.mapView().north, 47.56);
    QCOMPARE(form.mapView().scaleLat, -0.0004);
    QCOMPARE(form.mapView().scaleLon, 0.0005);
    QCOMPARE(form.mapView().zoomCurrent, 400);
    QCOMPARE(form.mapView().zoomOut, 800);
    QCOMPARE(form.pageLinks().retriever, std::string("/map?"));
    QCOMPARE(form.pageLinks().imageName, std::string("/image.png?v=1"));
    QVERIFY(form.pageMemo->toPlainText().contains("var ScaleLong = 0.0005;"));

    QCOMPARE(fileBytes("map.png").toStdString(), pngBytes(400, 300, qRgb(10, 200, 30)));
    QCOMPARE(form.picture().size(), QSize(400, 300));
    const QImage shown = form.mapImage->grab().toImage();
    QCOMPARE(shown.pixel(200, 150), qRgb(10, 200, 30));
    QCOMPARE(shown.pixel(399, 299), qRgb(10, 200, 30));
    QVERIFY(!QApplication::overrideCursor());
}

void TestMainWindow::laterQueryGoesStraightToThePage()
{
    WindowFixture fixture;
    fixture.serveMap();
    QVERIFY(fixture.query());
    QVERIFY(fixture.query());
    const auto& requests = fixture.server.requests();
    QCOMPARE(requests.size(), size_t{5});
    QCOMPARE(requests[3].target(), std::string("/map?rq=start"));
    QCOMPARE(requests[4].target(), std::string("/image.png?v=1"));
    // The page request never reuses a connection left open by an earlier request.
    QVERIFY(requests[3].connection != requests[2].connection);
    QVERIFY(fixture.watcher.boxes.empty());
}

void TestMainWindow::pageBytesRoundTripThroughThePageAddressField()
{
    WindowFixture fixture;
    PageView view;
    view.imageName = "/pictures/caf\xE9#1/image.png?name=caf\xE9#2";
    fixture.server.route("/", ScriptedResponse::ok(startPage("/m\xE4p#x?q=\xE9\xFF#y")));
    fixture.server.route("/m\xE4p#x", ScriptedResponse::ok(mapPage(view)));
    fixture.server.route("/pictures/caf\xE9#1/image.png",
                         ScriptedResponse::ok(pngBytes(4, 4, qRgb(1, 2, 3))));
    QVERIFY(fixture.query());
    QVERIFY(fixture.watcher.boxes.empty());
    const auto& requests = fixture.server.requests();
    QCOMPARE(requests.size(), size_t{3});
    QCOMPARE(requests[1].target(), std::string("/m\xE4p#x?q=\xE9\xFF#y"));
    QCOMPARE(requests[2].target(), std::string("/pictures/caf\xE9#1/image.png?name=caf\xE9#2"));
    QCOMPARE(fixture.form->pageAddressEdit->text(),
             QString::fromLatin1(fixture.base() + "/m\xE4p#x?q=\xE9\xFF#y"));
}

void TestMainWindow::pageShowsWholeInMemo_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QString>("shown");
    QByteArray lines;
    for (int i = 0; i < 2000; ++i)
        lines += QByteArray(600, 'x') + '\n';
    QTest::newRow("short lines, over a megabyte") << lines << QString::fromLatin1(lines);
    QTest::newRow("CR LF, CR and LF end lines") << QByteArray("a\r\nb\rc\n\r\n") << "a\nb\nc\n\n";
    const QByteArray high("caf\xE9\xA0\xFF\x80\n");
    QTest::newRow("bytes above 0x7F as Latin-1") << high << QString::fromLatin1(high);
    QTest::newRow("line at the cut") << QByteArray(4096, 'y') + '\n' << QString(4096, 'y') + '\n';
    QTest::newRow("line over the cut")
        << QByteArray(4097, 'y') + "\r\n"
        << QString(4096, 'y') + QStringLiteral(" \u2026 (line cut at 4096 of 4097 bytes)\n");
    QTest::newRow("line of a megabyte")
        << QByteArray(1 << 20, 'y') + "\nz\n"
        << QString(4096, 'y') + QStringLiteral(" \u2026 (line cut at 4096 of 1048576 bytes)\nz\n");
}

void TestMainWindow::pageShowsWholeInMemo()
{
    QFETCH(QByteArray, head);
    QFETCH(QString, shown);
    WindowFixture fixture;
    PageView view;
    view.zoomCurrent = "1234";
    fixture.server.route("/", ScriptedResponse::ok(startPage("/map?rq=start")));
    fixture.server.route("/map", ScriptedResponse::ok(head.toStdString() + mapPage(view)));
    fixture.server.route("/image.png", ScriptedResponse::ok(pngBytes(4, 4, qRgb(1, 2, 3))));
    QSignalSpy memoShown(fixture.form->findChild<PageMemo*>(), &PageMemo::shown);
    QVERIFY(fixture.query());
    QVERIFY(fixture.watcher.boxes.empty());
    QCOMPARE(fixture.form->mapView().zoomCurrent, 1234);

    QVERIFY(pageShown(memoShown));
    QCOMPARE(memoShows(fixture.form->pageMemo), shown + QString::fromStdString(mapPage(view)));
    QVERIFY(fixture.form->pageMemo->lineWrapMode() == QPlainTextEdit::NoWrap);
}

void TestMainWindow::pageOfTooManyLinesShowsCut()
{
    // Each line costs the memo far more than its bytes: past 262144 lines the page shows cut.
    WindowFixture fixture;
    const std::string page = mapPage({});
    const std::string blankLines(300000, '\n');
    fixture.server.route("/", ScriptedResponse::ok(startPage("/map?rq=start")));
    fixture.server.route("/map", ScriptedResponse::ok(page + blankLines));
    fixture.server.route("/image.png", ScriptedResponse::ok(pngBytes(4, 4, qRgb(1, 2, 3))));
    QSignalSpy shown(fixture.form->findChild<PageMemo*>(), &PageMemo::shown);
    QVERIFY(fixture.query());
    QVERIFY(fixture.watcher.boxes.empty());

    QVERIFY(pageShown(shown));
    const QPlainTextEdit* memo = fixture.form->pageMemo;
    QCOMPARE(memo->document()->blockCount(), 262144 + 1);
    const int pageLines = int(std::count(page.begin(), page.end(), '\n'));
    const std::size_t shownBytes = page.size() + 262144 - pageLines;
    QCOMPARE(memo->document()->findBlockByNumber(pageLines - 1).text(),
             QStringLiteral("</script></head><body><img src=\"/image.png?v=1\"></body></html>"));
    QCOMPARE(memo->document()->findBlockByNumber(262143).text(), QString());
    QCOMPARE(memo->document()->lastBlock().text(),
             QStringLiteral("\u2026 (page cut after 262144 lines, at byte %1 of %2)")
                 .arg(shownBytes)
                 .arg(page.size() + blankLines.size()));
}

void TestMainWindow::largePagesKeepTheWindowAnswering_data()
{
    QTest::addColumn<int>("lineBytes");
    QTest::addColumn<int>("lineCount");
    // 16 MiB with the map page, the most a page may be.
    QTest::newRow("16 MiB of short lines") << 100 << (16 * 1024 * 1024 - 1024) / 100;
    QTest::newRow("one line of a megabyte") << 1024 * 1024 << 1;
}

void TestMainWindow::largePagesKeepTheWindowAnswering()
{
    QFETCH(int, lineBytes);
    QFETCH(int, lineCount);
    WindowFixture fixture;
    MainWindow& form = *fixture.form;
    // Enlarged, so that the page memo shows and paints.
    form.resize(642, 620);
    serveLinesThenPage(fixture, std::string(std::size_t(lineBytes) - 1, 'x') + '\n',
                       std::size_t(lineCount));

    QSignalSpy shown(form.findChild<PageMemo*>(), &PageMemo::shown);
    EventLoopGapWatch gaps;
    QVERIFY(fixture.query());
    QVERIFY(fixture.watcher.boxes.empty());
    QVERIFY(pageShown(shown));
    const std::string page = mapPage({});
    const int pageLines = int(std::count(page.begin(), page.end(), '\n'));
    QCOMPARE(form.pageMemo->document()->blockCount(), lineCount + pageLines + 1);
    QCOMPARE(form.pageMemo->document()->lastBlock().previous().text(),
             QStringLiteral("</script></head><body><img src=\"/image.png?v=1\"></body></html>"));
    // A few hundred milliseconds at most on a loaded machine; the bound only has to tell a
    // stall of seconds.
    const auto longest = gaps.longestGap();
    QVERIFY2(
        longest < 1s,
        qPrintable(QStringLiteral("the window did not answer for %1 ms").arg(longest.count())));
}

void TestMainWindow::longAddresses_data()
{
    // An address length, or one of these: the longest address that can be sent, one longer.
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("draw");
    // The window queries a service it started, whose address it learns only then.
    QTest::addColumn<bool>("bundled");
    const auto name = [](int length) {
        return length == kLongest      ? QStringLiteral("longest")
               : length == kOneTooLong ? QStringLiteral("one byte too long")
                                       : QString::number(length);
    };
    for (const bool draw : {false, true}) {
        const char* kind = draw ? "draw address" : "start page address";
        for (const int length : {32'000, 32'760, 40'000, kLongest, kOneTooLong, 1 << 20})
            QTest::newRow(qPrintable(QStringLiteral("%1 of %2").arg(kind, name(length))))
                << length << draw << false;
        for (const int length : {kLongest, kOneTooLong})
            QTest::newRow(
                qPrintable(QStringLiteral("%1 of %2 to a bundled service").arg(kind, name(length))))
                << length << draw << true;
    }
}

void TestMainWindow::longAddresses()
{
    QFETCH(int, length);
    QFETCH(bool, draw);
    QFETCH(bool, bundled);

    std::unique_ptr<LocalMapService> service;
    QTemporaryDir dir;
    WindowFixture fixture;
    if (bundled) {
        // A stand-in that names the scripted server as its address.
        const QString script = dir.filePath(QStringLiteral("service.sh"));
        QVERIFY(
            writeFile(script, QStringLiteral("#!/bin/sh\necho 'listening on %1'\nexec sleep 60\n")
                                  .arg(QString::fromStdString(fixture.server.authority()))
                                  .toUtf8()));
        QFile::setPermissions(script, QFile::ReadOwner | QFile::ExeOwner);
        service = std::make_unique<LocalMapService>(script, dir.path());
        fixture.form = std::make_unique<MainWindow>(*service);
        fixture.form->show();
        service->start();
    }
    const std::string base = fixture.base();
    const std::size_t longest = base.size() + HttpClient::kMaxTargetBytes;
    const std::size_t size = length == kLongest      ? longest
                             : length == kOneTooLong ? longest + 1
                                                     : std::size_t(length);
    // A click at (100, 20) on this view asks for latitude 40, longitude 60.
    PageView view;
    view.north = "50";
    view.scaleLat = "-0.5";
    view.west = "10";
    view.scaleLon = "0.5";
    const std::string drawTail = "rq=draw&lat=40&long=60&zoom=400&width=400&height=300";
    const std::string head = base + "/map?pad=";
    std::string address;
    if (draw) {
        const std::size_t pad = size - head.size() - 1 - drawTail.size();
        view.retriever = "/map?pad=" + std::string(pad, 'r') + "&";
        address = base + view.retriever + drawTail;
        fixture.server.route("/", ScriptedResponse::ok(startPage("/map?rq=start")));
    } else {
        address = head + std::string(size - head.size(), 's');
        fixture.server.route("/", ScriptedResponse::ok(startPage(address.substr(base.size()))));
    }
    QCOMPARE(address.size(), size);
    fixture.server.route("/map", ScriptedResponse::ok(mapPage(view)));
    fixture.server.route("/image.png", ScriptedResponse::ok(pngBytes(4, 4, qRgb(1, 2, 3))));

    QVERIFY(fixture.query());
    std::size_t requestsBefore = 1;
    if (draw) {
        QCOMPARE(fixture.watcher.boxes.size(), size_t{0});
        requestsBefore = fixture.server.requests().size();
        pressMouse(fixture.form->mapOverlay, Qt::LeftButton, {100, 20});
        releaseMouse(fixture.form->mapOverlay, Qt::LeftButton, {100, 20});
        QVERIFY(fixture.waitIdle());
    }
    const QString shownBefore = fixture.form->pageAddressEdit->text();

    const auto& requests = fixture.server.requests();
    if (size <= longest) {
        // Sent whole, and shown whole.
        QCOMPARE(fixture.watcher.boxes.size(), size_t{0});
        QVERIFY(requests.size() > requestsBefore);
        QVERIFY2(
            requests[requestsBefore].target() == address.substr(base.size()),
            qPrintable(
                QStringLiteral("%1 bytes received").arg(requests[requestsBefore].target().size())));
        QCOMPARE(fixture.form->pageAddressEdit->text().size(), qsizetype(size));
        QCOMPARE(fixture.form->pageAddressEdit->text().toStdString(), address);
    } else {
        QTRY_COMPARE(fixture.watcher.boxes.size(), size_t{1});
        const QString text = fixture.watcher.boxes.front().text;
        const std::string quoted = "Refused address '" + address.substr(0, 100);
        QVERIFY2(text.startsWith(QString::fromStdString(quoted)), qPrintable(text.left(300)));
        QVERIFY2(text.endsWith(QStringLiteral("...': its path and query are longer than %1 bytes.")
                                   .arg(HttpClient::kMaxTargetBytes)),
                 qPrintable(text.right(300)));
        QVERIFY(text.size() < 400);
        QCOMPARE(requests.size(), requestsBefore);
        QCOMPARE(fixture.form->pageAddressEdit->text(), shownBefore);
        QVERIFY(!fixture.form->isQueryRunning());
    }
}

void TestMainWindow::queryThroughRecordingProxy()
{
    WindowFixture fixture;
    ScriptedHttpServer proxy;
    proxy.route("/", ScriptedResponse::ok(startPage("/map?rq=start")));
    proxy.route("/map", ScriptedResponse::ok(mapPage({})));
    proxy.route("/image.png", ScriptedResponse::ok(pngBytes(400, 300, qRgb(9, 9, 9))));
    fixture.form->proxyEdit->setText(QString::fromStdString(proxy.authority()));
    QVERIFY(fixture.query());
    QVERIFY(fixture.watcher.boxes.empty());
    QVERIFY(fixture.server.requests().empty());
    const auto& requests = proxy.requests();
    QCOMPARE(requests.size(), size_t{3});
    const std::string host = fixture.server.authority();
    QCOMPARE(requests[0].raw, expectedRequest(fixture.base() + "/", host));
    QCOMPARE(requests[1].raw, expectedRequest(fixture.base() + "/map?rq=start", host));
    QCOMPARE(requests[2].raw, expectedRequest(fixture.base() + "/image.png?v=1", host));
}

void TestMainWindow::proxyField_data()
{
    // {v4} and {v6} stand for the ports of recording proxies on 127.0.0.1 and on ::1.
    QTest::addColumn<QString>("text");
    // The proxy that must receive the query ("v4" or "v6"); empty: the text is refused.
    QTest::addColumn<QString>("used");
    QTest::addColumn<QString>("message");

    const QString hostMessage = "Invalid proxy host '%1': expected a host name or an IP address.";
    QTest::newRow("IPv4 address") << "127.0.0.1:{v4}"
                                  << "v4"
                                  << "";
    QTest::newRow("localhost") << "localhost:{v4}"
                               << "v4"
                               << "";
    QTest::newRow("localhost with a final dot") << "localhost.:{v4}"
                                                << "v4"
                                                << "";
    QTest::newRow("bracketed IPv6 address") << "[::1]:{v6}"
                                            << "v6"
                                            << "";
    QTest::newRow("credentials") << "user@127.0.0.1:{v4}"
                                 << "" << hostMessage.arg("user@127.0.0.1");
    QTest::newRow("credentials with a password")
        << "user:secret@127.0.0.1:{v4}"
        << ""
        << "'secret@127.0.0.1:{v4}' is not a valid integer value.";
    QTest::newRow("SOCKS scheme") << "socks5://127.0.0.1:{v4}"
                                  << ""
                                  << "'//127.0.0.1:{v4}' is not a valid integer value.";
    QTest::newRow("SOCKS scheme without its colon") << "socks5h//127.0.0.1:{v4}"
                                                    << "" << hostMessage.arg("socks5h//127.0.0.1");
    QTest::newRow("credentials after IPv6 brackets") << "[::1]@127.0.0.1:{v4}"
                                                     << "" << hostMessage.arg("[::1]@127.0.0.1");
    QTest::newRow("IPv6 zone") << "[::1%25lo]:{v6}"
                               << "" << hostMessage.arg("[::1%25lo]");
}

void TestMainWindow::proxyField()
{
    QFETCH(QString, text);
    QFETCH(QString, used);
    QFETCH(QString, message);

    const bool ipv6 = ScriptedHttpServer::ipv6LoopbackAvailable();
    if (text.contains("{v6}") && !ipv6)
        QSKIP("this machine has no IPv6 loopback address");
    WindowFixture fixture;
    fixture.serveMap();
    std::map<QString, std::unique_ptr<ScriptedHttpServer>> proxies;
    proxies["v4"] = std::make_unique<ScriptedHttpServer>();
    if (ipv6)
        proxies["v6"] = std::make_unique<ScriptedHttpServer>(ScriptedHttpServer::Loopback::IPv6);
    for (auto& [name, proxy] : proxies) {
        proxy->route("/", ScriptedResponse::ok(startPage("/map?rq=start")));
        proxy->route("/map", ScriptedResponse::ok(mapPage({})));
        proxy->route("/image.png", ScriptedResponse::ok(pngBytes(400, 300, qRgb(9, 9, 9))));
        text.replace("{" + name + "}", QString::number(proxy->port()));
        message.replace("{" + name + "}", QString::number(proxy->port()));
    }
    fixture.form->proxyEdit->setText(text);

    QVERIFY(fixture.query());
    QVERIFY2(fixture.server.requests().empty(), "the query went past the proxy");
    for (const auto& [name, proxy] : proxies) {
        if (name != used) {
            QCOMPARE(proxy->connectionCount(), 0);
            continue;
        }
        QCOMPARE(fixture.watcher.boxes.size(), size_t{0});
        const auto& requests = proxy->requests();
        QCOMPARE(requests.size(), size_t{3});
        QCOMPARE(requests[0].target(), fixture.base() + "/");
        QCOMPARE(requests[1].target(), fixture.base() + "/map?rq=start");
        QCOMPARE(requests[2].target(), fixture.base() + "/image.png?v=1");
        QCOMPARE(fixture.form->picture().pixel(0, 0), qRgb(9, 9, 9));
    }
    if (used.isEmpty()) {
        QTRY_COMPARE(fixture.watcher.boxes.size(), size_t{1});
        QCOMPARE(fixture.watcher.boxes.front().text, message);
    }
}

void TestMainWindow::failures_data()
{
    QTest::addColumn<QString>("proxy");
    QTest::addColumn<QString>("pageResponse");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("requestCount");
    const QString page = QString::fromStdString(httpResponseBytes("200 OK", mapPage({})));
    QTest::newRow("proxy without port")
        << "127.0.0.1:" << page << "'' is not a valid integer value." << 0;
    QTest::newRow("proxy port text")
        << "127.0.0.1:abc" << page << "'abc' is not a valid integer value." << 0;
    QTest::newRow("page missing") << ""
                                  << QString::fromStdString(
                                         httpResponseBytes("404 Not Found", "gone"))
                                  << "404 Not Found." << 2;
    QTest::newRow("redirect not followed")
        << ""
        << QString::fromStdString(
               httpResponseBytes("301 Moved Permanently", "", "Location: /elsewhere\r\n"))
        << "301 Moved Permanently." << 2;
    QTest::newRow("success with location")
        << ""
        << QString::fromStdString(
               httpResponseBytes("200 OK", mapPage({}), "Location: /elsewhere\r\n"))
        << "200 OK." << 2;
    QTest::newRow("server error") << ""
                                  << QString::fromStdString(
                                         httpResponseBytes("503 Service Unavailable", "busy"))
                                  << "503 Service Unavailable." << 2;
    QTest::newRow("page leaves the host")
        << ""
        << QString::fromStdString(httpResponseBytes("200 OK",
                                                    [] {
                                                        PageView view;
                                                        view.imageName =
                                                            "@elsewhere.example/image.png";
                                                        return mapPage(view);
                                                    }()))
        << "" << 2;
    QTest::newRow("page breaks the request line")
        << ""
        << QString::fromStdString(httpResponseBytes("200 OK",
                                                    [] {
                                                        PageView view;
                                                        view.imageName =
                                                            "/image.png HTTP/1.0\r\nX: y";
                                                        return mapPage(view);
                                                    }()))
        << "" << 2;
}

void TestMainWindow::failures()
{
    QFETCH(QString, proxy);
    QFETCH(QString, pageResponse);
    QFETCH(QString, message);
    QFETCH(int, requestCount);
    WindowFixture fixture;
    fixture.server.route("/", ScriptedResponse::ok(startPage("/map?rq=start")));
    fixture.server.route("/map", ScriptedResponse::send(pageResponse.toStdString()));
    fixture.server.route("/image.png", ScriptedResponse::ok(pngBytes(400, 300, qRgb(1, 1, 1))));
    fixture.form->proxyEdit->setText(proxy);

    QVERIFY(fixture.query());
    QTRY_COMPARE(fixture.watcher.boxes.size(), size_t{1});
    const ShownBox& box = fixture.watcher.boxes.front();
    QCOMPARE(box.title, QCoreApplication::applicationName());
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.buttons, QStringList{"OK"});
    if (!message.isEmpty())
        QCOMPARE(box.text, message);
    else
        QVERIFY2(box.text.startsWith("Refused address"), qPrintable(box.text));
    QCOMPARE(int(fixture.server.requests().size()), requestCount);
    QVERIFY(!fixture.form->isQueryRunning());
    QVERIFY(!QApplication::overrideCursor());

    // The window carries on: a good query now works.
    fixture.form->proxyEdit->clear();
    fixture.form->pageAddressEdit->clear();
    fixture.serveMap();
    QVERIFY(fixture.query());
    QCOMPARE(fixture.watcher.boxes.size(), size_t{1});
    QCOMPARE(fixture.form->picture().size(), QSize(400, 300));
}

void TestMainWindow::refusalShowsPageBytesReadably()
{
    WindowFixture fixture;
    PageView view;
    view.imageName = "/caf\xE9\x01\xFF.png";
    fixture.serveMap(view);
    QVERIFY(fixture.query());
    QTRY_COMPARE(fixture.watcher.boxes.size(), size_t{1});
    const QString text = fixture.watcher.boxes.front().text;
    QCOMPARE(text, QString::fromStdString("Refused address '" + fixture.base() +
                                          "/caf%E9%01%FF.png': it contains a character that "
                                          "cannot be sent in a request line."));
    QVERIFY(!text.contains(QChar::ReplacementCharacter));
}

void TestMainWindow::failedImageKeepsPictureAndWritesErrorBody()
{
    WindowFixture fixture;
    fixture.serveMap({}, qRgb(200, 0, 0));
    QVERIFY(fixture.query());
    QCOMPARE(fixture.form->picture().pixel(0, 0), qRgb(200, 0, 0));

    fixture.server.route("/image.png", ScriptedResponse::send(httpResponseBytes(
                                           "404 Not Found", "<html>no image</html>")));
    QVERIFY(fixture.query());
    QTRY_COMPARE(fixture.watcher.boxes.size(), size_t{1});
    QCOMPARE(fixture.watcher.boxes[0].text, QStringLiteral("404 Not Found."));
    QCOMPARE(fileBytes("map.png"), QByteArray("<html>no image</html>"));

    fixture.server.route("/image.png", ScriptedResponse::ok("<html>not a picture</html>"));
    QVERIFY(fixture.query());
    QTRY_COMPARE(fixture.watcher.boxes.size(), size_t{2});
    QCOMPARE(fixture.watcher.boxes[1].text, QStringLiteral("Not a PNG file."));
    QCOMPARE(fixture.form->picture().pixel(0, 0), qRgb(200, 0, 0));
    QCOMPARE(fixture.form->mapImage->grab().toImage().pixel(5, 5), qRgb(200, 0, 0));
    // The page of the failed query stays read.
    QCOMPARE(fixture.form->latitudeEdit->text(), QStringLiteral("47.5"));
}

void TestMainWindow::startPageWithoutAddress()
{
    WindowFixture fixture;
    fixture.server.route("/", ScriptedResponse::ok("<html>no script here</html>"));
    QVERIFY(fixture.query());
    QTRY_COMPARE(fixture.watcher.boxes.size(), size_t{1});
    QCOMPARE(fixture.watcher.boxes[0].text, QStringLiteral("Not a PNG file."));
    const auto& requests = fixture.server.requests();
    QCOMPARE(requests.size(), size_t{3});
    for (const RecordedRequest& request : requests)
        QCOMPARE(request.target(), std::string("/"));
    QCOMPARE(fixture.form->pageAddressEdit->text().toStdString(), fixture.base());
    QCOMPARE(fixture.form->mapView().scaleLon, 0.0);
    QCOMPARE(fixture.form->latitudeEdit->text(), QString());
}

void TestMainWindow::refusedStartPageStaysInTheField()
{
    WindowFixture fixture;
    fixture.server.route("/", ScriptedResponse::ok(startPage("@127.0.0.2:1/map")));
    QVERIFY(fixture.query());
    QTRY_COMPARE(fixture.watcher.boxes.size(), size_t{1});
    QVERIFY2(fixture.watcher.boxes[0].text.startsWith("Refused address"),
             qPrintable(fixture.watcher.boxes[0].text));
    QCOMPARE(fixture.form->pageAddressEdit->text().toStdString(),
             fixture.base() + "@127.0.0.2:1/map");
    QCOMPARE(fixture.server.requests().size(), size_t{1});
}

// The page's texts and every variable before the one out of range stay read, as each step of
// the query keeps what it did; the picture stays the last one shown.
void TestMainWindow::pageOutOfRangeKeepsWhatItGave()
{
    WindowFixture fixture;
    fixture.serveMap();
    QVERIFY(fixture.query());
    MainWindow& form = *fixture.form;
    const QImage before = form.picture();

    PageView view;
    view.centreLat = "12.5";
    view.centreLon = "-3.25";
    view.zoomOut = "3.5";
    view.west = "1E400";
    fixture.server.route("/map", ScriptedResponse::ok(mapPage(view)));
    QVERIFY(fixture.query());
    QTRY_COMPARE(fixture.watcher.boxes.size(), size_t{1});
    QCOMPARE(fixture.watcher.boxes[0].text, QStringLiteral("Floating point overflow."));
    QCOMPARE(form.latitudeEdit->text(), QStringLiteral("12.5"));
    QCOMPARE(form.longitudeEdit->text(), QStringLiteral("-3.25"));
    QCOMPARE(form.zoomEdit->text(), QStringLiteral("400"));
    QTRY_VERIFY(form.pageMemo->toPlainText().contains(QStringLiteral("var cWest = 1E400;")));
    QCOMPARE(form.mapView().zoomOut, 4);
    QCOMPARE(form.mapView().west, 19.4);
    QCOMPARE(form.picture(), before);
    QCOMPARE(fixture.server.requests().size(), size_t{4});

    // A zoom-out drag goes out from the centre the page gave.
    pressMouse(form.mapOverlay, Qt::LeftButton, {200, 150});
    moveHolding(form.mapOverlay, Qt::LeftButton, {100, 100});
    releaseMouse(form.mapOverlay, Qt::LeftButton, {100, 100});
    QVERIFY(fixture.waitIdle());
    QVERIFY(fixture.server.requests().size() > 4);
    QCOMPARE(fixture.server.requests()[4].target(),
             std::string("/map?rq=draw&lat=12.5&long=-3.25&zoom=4&width=400&height=300"));
}

void TestMainWindow::secondPressDuringQueryIsIgnored()
{
    WindowFixture fixture;
    fixture.form->http().setTimeouts(2s, 300ms);
    fixture.server.route("/", ScriptedResponse::silent());
    fixture.form->queryButton->click();
    QTRY_COMPARE(fixture.server.requests().size(), size_t{1});
    QVERIFY(fixture.form->isQueryRunning());
    fixture.form->queryButton->click();
    fixture.form->queryButton->click();
    QVERIFY(fixture.waitIdle());
    QTRY_COMPARE(fixture.watcher.boxes.size(), size_t{1});
    QCOMPARE(fixture.server.requests().size(), size_t{1});
    QCOMPARE(fixture.server.connectionCount(), 1);
}

void TestMainWindow::tricklingServiceIsLeftAfterTheLowSpeedTime()
{
    WindowFixture fixture;
    // The window keeps the 30 seconds its users are told; the case runs scaled to 2.
    QCOMPARE(fixture.form->http().lowSpeedTime(), 30s);
    constexpr auto kLowSpeedTime = 2s;
    constexpr auto kPause = 50ms;
    // 90 % of the lowest rate accepted, for far longer than the wait below.
    constexpr auto kTrickling = 120s;
    const auto piece =
        std::size_t(HttpClient::kLowSpeedBytesPerSecond * 9 / 10 * kPause.count() / 1000);
    const std::string page(piece * (kTrickling / kPause), ' ');
    fixture.form->http().setLowSpeedTime(kLowSpeedTime);
    fixture.server.route("/", ScriptedResponse::trickle(httpResponseBytes("200 OK", page), piece, kPause));

    QElapsedTimer clock;
    clock.start();
    fixture.form->queryButton->click();
    // Generous for a loaded machine, and still far short of the whole answer.
    QVERIFY(QTest::qWaitFor([&] { return !fixture.watcher.boxes.empty(); }, 30000));
    const qint64 elapsed = clock.elapsed();
    QCOMPARE(fixture.watcher.boxes[0].text,
             QString("The transfer from 127.0.0.1 port %1 stayed below %2 bytes per second for "
                     "2 seconds.")
                 .arg(fixture.server.port())
                 .arg(HttpClient::kLowSpeedBytesPerSecond));
    QVERIFY2(elapsed >= 2000, qPrintable(QString::number(elapsed)));
    QVERIFY(fixture.waitIdle());
    QCOMPARE(fixture.server.requests().size(), size_t{1});
    QTRY_VERIFY(fixture.server.closedByPeer(0));
}

void TestMainWindow::windowAnswersDuringSilentQuery()
{
    WindowFixture fixture;
    fixture.form->http().setTimeouts(2s, 1500ms);
    fixture.server.route("/", ScriptedResponse::silent());
    fixture.form->queryButton->click();
    QTRY_VERIFY(fixture.form->isQueryRunning());
    // Other handlers run while the query waits: the points text is exported.
    fixture.form->importButton->click();
    fixture.form->exportButton->click();
    QVERIFY(fixture.form->points().inUse(3));
    QVERIFY(fixture.form->isQueryRunning());
    QVERIFY(fixture.waitIdle());
    QTRY_COMPARE(fixture.watcher.boxes.size(), size_t{1});
}

void TestMainWindow::unwritableImageFile()
{
    WindowFixture fixture;
    fixture.serveMap();
    std::filesystem::create_directory("map.png");
    QVERIFY(fixture.query());
    QTRY_COMPARE(fixture.watcher.boxes.size(), size_t{1});
    QVERIFY2(fixture.watcher.boxes[0].text.startsWith("Cannot create file map.png"),
             qPrintable(fixture.watcher.boxes[0].text));
    // Nothing was asked for the image.
    QCOMPARE(fixture.server.requests().size(), size_t{2});
    std::filesystem::remove_all("map.png");
}

QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
