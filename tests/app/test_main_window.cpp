#include "main_window.h"
#include "window_fixture.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

#include <filesystem>

using namespace std::chrono_literals;

namespace {

const std::string kUserAgent = "Mozilla/3.0 (compatible; Indy Library)";

std::string ExpectedRequest(const std::string& target, const std::string& host)
{
    return "GET " + target + " HTTP/1.1\r\nHost: " + host +
           "\r\nAccept: text/html, */*\r\nUser-Agent: " + kUserAgent + "\r\n\r\n";
}

QByteArray FileBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    void init();
    void controls_data();
    void controls();
    void windowAndTabOrder();
    void fieldsAreNamedByTheirCaptions();
    void firstQueryReadsStartPageThenMap();
    void laterQueryGoesStraightToThePage();
    void pageBytesRoundTripThroughTheServerField();
    void largePageShowsItsStart();
    void queryThroughRecordingProxy();
    void failures_data();
    void failures();
    void failedImageKeepsPictureAndWritesErrorBody();
    void startPageWithoutAddress();
    void secondPressDuringQueryIsIgnored();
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
    row("Label1", {16, 16, 57, 13}, true, "MAP Server");
    row("EditSrv", {24, 32, 401, 21}, false, "");
    row("Label6", {16, 64, 26, 13}, true, "Proxy");
    row("EditProxy", {24, 80, 401, 21}, true, "");
    row("Label2", {16, 112, 16, 13}, true, "Lat");
    row("Label3", {168, 112, 24, 13}, true, "Long");
    row("Label4", {320, 112, 27, 13}, true, "Zoom");
    row("EditLat", {24, 128, 121, 21}, false, "");
    row("EditLong", {176, 128, 121, 21}, false, "");
    row("EditZoom", {328, 128, 97, 21}, false, "");
    row("Button1", {24, 160, 401, 25}, true, "Map Query");
    row("Label5", {16, 192, 21, 13}, true, "Map");
    row("Image1", {24, 208, 400, 300}, true, "");
    row("PaintBox1", {24, 208, 401, 297}, true, "");
    row("Memo1", {16, 520, 409, 81}, true, "Memo1");
    row("Label12", {432, 16, 65, 13}, true, "Points Stream");
    row("MemoPointsStream", {448, 32, 185, 121}, true,
        "Name;Lat;Long;Memo\n1Noname;47.995439;19.840025;1\n2Noname;47.781535;19.209529;2\n"
        "3Noname;47.246775;20.490224;3");
    row("ButtonPSImport", {440, 160, 75, 25}, true, "Import...");
    row("ButtonPSExport", {560, 160, 75, 25}, true, "Export...");
    row("Label11", {440, 192, 24, 13}, true, "Point");
    row("EditPOIName", {448, 208, 185, 21}, true, "");
    row("Label10", {440, 232, 11, 13}, true, "ID");
    row("EditPOIId", {448, 248, 121, 21}, false, "");
    row("Label7", {440, 272, 15, 13}, true, "Lat");
    row("EditPOILat", {448, 288, 121, 21}, false, "");
    row("Label8", {440, 312, 24, 13}, true, "Long");
    row("EditPOILong", {448, 328, 121, 21}, false, "");
    row("Label9", {440, 352, 29, 13}, true, "Memo");
    row("MemoPOIMemo", {448, 368, 185, 97}, true, "MemoPOIMemo");
    row("ButtonPOIApply", {448, 480, 49, 25}, true, "Apply");
    row("ButtonPOICancel", {504, 480, 49, 25}, true, "Cancel");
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

    const QStringList expected = {"EditSrv",        "EditLat",         "EditLong",
                                  "EditZoom",       "Button1",         "Memo1",
                                  "EditProxy",      "MemoPOIMemo",     "EditPOILat",
                                  "EditPOILong",    "EditPOIId",       "EditPOIName",
                                  "ButtonPOIApply", "ButtonPOICancel", "ButtonPSImport",
                                  "ButtonPSExport", "MemoPointsStream"};
    QStringList chain;
    QWidget* widget = form.serverEdit;
    for (int i = 0; i < expected.size(); ++i) {
        chain << widget->objectName();
        widget = widget->nextInFocusChain();
        while (widget->objectName().isEmpty() || !expected.contains(widget->objectName()))
            widget = widget->nextInFocusChain();
    }
    QCOMPARE(chain, expected);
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
             QStringLiteral("Map centred at latitude 47.5, longitude 19.5, zoom 400."));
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
    QCOMPARE(requests[0].raw, ExpectedRequest("/", host));
    QCOMPARE(requests[1].raw, ExpectedRequest("/map?rq=start", host));
    QCOMPARE(requests[2].raw, ExpectedRequest("/image.png?v=1", host));

    MainWindow& form = *fixture.form;
    QCOMPARE(form.serverEdit->text().toStdString(), fixture.base() + "/map?rq=start");
    QCOMPARE(form.latitudeEdit->text(), QStringLiteral("47.5"));
    QCOMPARE(form.longitudeEdit->text(), QStringLiteral("19.5"));
    QCOMPARE(form.zoomEdit->text(), QStringLiteral("400"));
    QCOMPARE(form.mapView.centreLat, 47.5);
    QCOMPARE(form.mapView.centreLon, 19.5);
    QCOMPARE(form.mapView.west, 19.4);
    QCOMPARE(form.mapView.north, 47.56);
    QCOMPARE(form.mapView.scaleLat, -0.0004);
    QCOMPARE(form.mapView.scaleLon, 0.0005);
    QCOMPARE(form.mapView.zoomCurrent, 400);
    QCOMPARE(form.mapView.zoomOut, 800);
    QCOMPARE(form.mapView.retriever, std::string("/map?"));
    QCOMPARE(form.mapView.imageName, std::string("/image.png?v=1"));
    QVERIFY(form.pageMemo->toPlainText().contains("var ScaleLong = 0.0005;"));

    QCOMPARE(FileBytes("map.png").toStdString(), PngBytes(400, 300, qRgb(10, 200, 30)));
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

void TestMainWindow::pageBytesRoundTripThroughTheServerField()
{
    WindowFixture fixture;
    PageView view;
    view.imageName = "/image.png?name=caf\xE9";
    fixture.server.route("/", ScriptedResponse::ok(startPage("/map?q=\xE9\xFF")));
    fixture.server.route("/map", ScriptedResponse::ok(MapPage(view)));
    fixture.server.route("/image.png", ScriptedResponse::ok(PngBytes(4, 4, qRgb(1, 2, 3))));
    QVERIFY(fixture.query());
    const auto& requests = fixture.server.requests();
    QCOMPARE(requests.size(), size_t{3});
    QCOMPARE(requests[1].target(), std::string("/map?q=\xE9\xFF"));
    QCOMPARE(requests[2].target(), std::string("/image.png?name=caf\xE9"));
    QCOMPARE(fixture.form->serverEdit->text(), QString::fromLatin1(fixture.base() + "/map?q=\xE9\xFF"));
}

void TestMainWindow::largePageShowsItsStart()
{
    WindowFixture fixture;
    PageView view;
    view.zoomCurrent = "1234";
    const std::string filler = std::string(600, 'x') + "\n";
    std::string page;
    for (int i = 0; i < 200; ++i)
        page += filler;
    page += MapPage(view);
    fixture.server.route("/", ScriptedResponse::ok(startPage("/map?rq=start")));
    fixture.server.route("/map", ScriptedResponse::ok(page));
    fixture.server.route("/image.png", ScriptedResponse::ok(PngBytes(4, 4, qRgb(1, 2, 3))));
    QVERIFY(fixture.query());
    QVERIFY(fixture.watcher.boxes.empty());
    // Values at the end of the page are read although the memo shows only its start.
    QCOMPARE(fixture.form->mapView.zoomCurrent, 1234);
    const QString memo = fixture.form->pageMemo->toPlainText();
    QVERIFY(memo.startsWith(QString::fromStdString(filler + filler)));
    QVERIFY2(memo.endsWith(QStringLiteral("more bytes not shown)")), qPrintable(memo.right(80)));
    QVERIFY(memo.size() < 40 * 1024);
    QVERIFY(!memo.contains("var ZoomCurrent"));
}

void TestMainWindow::queryThroughRecordingProxy()
{
    WindowFixture fixture;
    ScriptedHttpServer proxy;
    proxy.route("/", ScriptedResponse::ok(startPage("/map?rq=start")));
    proxy.route("/map", ScriptedResponse::ok(MapPage({})));
    proxy.route("/image.png", ScriptedResponse::ok(PngBytes(400, 300, qRgb(9, 9, 9))));
    fixture.form->proxyEdit->setText(QString::fromStdString(proxy.authority()));
    QVERIFY(fixture.query());
    QVERIFY(fixture.watcher.boxes.empty());
    QVERIFY(fixture.server.requests().empty());
    const auto& requests = proxy.requests();
    QCOMPARE(requests.size(), size_t{3});
    const std::string host = fixture.server.authority();
    QCOMPARE(requests[0].raw, ExpectedRequest(fixture.base() + "/", host));
    QCOMPARE(requests[1].raw, ExpectedRequest(fixture.base() + "/map?rq=start", host));
    QCOMPARE(requests[2].raw, ExpectedRequest(fixture.base() + "/image.png?v=1", host));
}

void TestMainWindow::failures_data()
{
    QTest::addColumn<QString>("proxy");
    QTest::addColumn<QString>("pageResponse");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("requestCount");
    const QString page = QString::fromStdString(httpResponseBytes("200 OK", MapPage({})));
    QTest::newRow("proxy without port") << "127.0.0.1:" << page
                                        << "'' is not a valid integer value." << 0;
    QTest::newRow("proxy port text") << "127.0.0.1:abc" << page
                                     << "'abc' is not a valid integer value." << 0;
    QTest::newRow("page missing")
        << "" << QString::fromStdString(httpResponseBytes("404 Not Found", "gone"))
        << "404 Not Found." << 2;
    QTest::newRow("redirect not followed")
        << ""
        << QString::fromStdString(httpResponseBytes("301 Moved Permanently", "",
                                                    "Location: /elsewhere\r\n"))
        << "301 Moved Permanently." << 2;
    QTest::newRow("success with location")
        << "" << QString::fromStdString(httpResponseBytes("200 OK", MapPage({}),
                                                          "Location: /elsewhere\r\n"))
        << "200 OK." << 2;
    QTest::newRow("server error")
        << "" << QString::fromStdString(httpResponseBytes("503 Service Unavailable", "busy"))
        << "503 Service Unavailable." << 2;
    QTest::newRow("page leaves the host")
        << "" << QString::fromStdString(httpResponseBytes("200 OK", [] {
               PageView view;
               view.imageName = "@elsewhere.example/image.png";
               return MapPage(view);
           }()))
        << "" << 2;
    QTest::newRow("page breaks the request line")
        << "" << QString::fromStdString(httpResponseBytes("200 OK", [] {
               PageView view;
               view.imageName = "/image.png HTTP/1.0\r\nX: y";
               return MapPage(view);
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
    fixture.server.route("/image.png", ScriptedResponse::ok(PngBytes(400, 300, qRgb(1, 1, 1))));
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
    QVERIFY(!fixture.form->queryBusy);
    QVERIFY(!QApplication::overrideCursor());

    // The window carries on: a good query now works.
    fixture.form->proxyEdit->clear();
    fixture.form->serverEdit->clear();
    fixture.serveMap();
    QVERIFY(fixture.query());
    QCOMPARE(fixture.watcher.boxes.size(), size_t{1});
    QCOMPARE(fixture.form->picture().size(), QSize(400, 300));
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
    QCOMPARE(FileBytes("map.png"), QByteArray("<html>no image</html>"));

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
    QCOMPARE(fixture.form->serverEdit->text().toStdString(), fixture.base());
    QCOMPARE(fixture.form->mapView.scaleLon, 0.0);
    QCOMPARE(fixture.form->latitudeEdit->text(), QString());
}

void TestMainWindow::secondPressDuringQueryIsIgnored()
{
    WindowFixture fixture;
    fixture.form->http().setTimeouts(2s, 300ms);
    fixture.server.route("/", ScriptedResponse::silent());
    fixture.form->queryButton->click();
    QTRY_COMPARE(fixture.server.requests().size(), size_t{1});
    QVERIFY(fixture.form->queryBusy);
    fixture.form->queryButton->click();
    fixture.form->queryButton->click();
    QVERIFY(fixture.waitIdle());
    QTRY_COMPARE(fixture.watcher.boxes.size(), size_t{1});
    QCOMPARE(fixture.server.requests().size(), size_t{1});
    QCOMPARE(fixture.server.connectionCount(), 1);
}

void TestMainWindow::windowAnswersDuringSilentQuery()
{
    WindowFixture fixture;
    fixture.form->http().setTimeouts(2s, 1500ms);
    fixture.server.route("/", ScriptedResponse::silent());
    fixture.form->queryButton->click();
    QTRY_VERIFY(fixture.form->queryBusy);
    // Other handlers run while the query waits: the points text is exported.
    fixture.form->importButton->click();
    fixture.form->exportButton->click();
    QVERIFY(fixture.form->points.inUse(3));
    QVERIFY(fixture.form->queryBusy);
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
