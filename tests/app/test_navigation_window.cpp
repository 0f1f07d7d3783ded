/*
 * Drives the main window with synthetic mouse, wheel and key events against a scripted HTTP
 * server, then checks which map requests come out and what becomes of the anchor, the drag band
 * and the clipboard. Tests that start from a loaded map first run a query, which takes three
 * requests (indices 0 to 2), the picture last. A successful navigation then adds the draw page at
 * index 3 and its picture at index 4, so a total of five means one complete navigation and a total
 * of three means that none began. Expected coordinates follow from the served view: top-left
 * corner plus pixel times degrees per pixel.
 */
#include "key_navigation.h"
#include "main_window.h"
#include "window_fixture.h"

#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QWheelEvent>
#include <QtTest>

#include <functional>

using namespace std::chrono_literals;

namespace {

// The fixture's view: top-left pixel at 47.56 N 19.4 E, 0.0004 degrees of latitude and
// 0.0005 of longitude per pixel, zoom 400, zoom-out 800.
constexpr QRgb kMapColour = qRgb(40, 120, 200);

// Counts opaque black pixels; the comparison adds 1 for a match and 0 otherwise. The area must lie
// within the image, since QImage::pixel needs valid coordinates.
int blackPixels(const QImage& image, QRect area)
{
    int count = 0;
    // QRect's bottom() and right() are the last row and column inside the rectangle, hence <=. For
    // {50, 40, 100, 1} this visits the single row 40, x from 50 to 149.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += image.pixel(x, y) == qRgb(0, 0, 0);
    return count;
}

// The next map page never comes: a query started now runs until its short idle time-out.
void silenceNextPage(WindowFixture& fixture)
{
    // Call this after the fixture's first query: it replaces the "/map" route, so an earlier call
    // would leave that query without its page. Gestures meant to arrive during the silent query
    // have to fit into the 500 ms.
    fixture.form->http().setTimeouts(2s, 500ms);
    fixture.server.route("/map", ScriptedResponse::silent());
}

// The draw request a window makes after `act`, from the fixture's view.
std::string drawRequestAfter(const std::function<void(MainWindow&)>& act)
{
    // A fresh window and server for each call, so two calls start from the same view. The returned
    // target holds no host or port, which lets results from different servers be compared.
    WindowFixture fixture;
    fixture.serveMap({}, kMapColour);
    // Failures come back as text because QVERIFY cannot be used in a function that returns a
    // value; the caller's QCOMPARE then shows the text in place of a target.
    if (!fixture.query())
        return "no first query";
    act(*fixture.form);
    if (!fixture.waitIdle() || fixture.server.requests().size() != 5)
        return "no draw request";
    return fixture.server.requests()[3].target();
}

} // namespace

// Holds no state of its own: every test builds its own WindowFixture, so the order of the slots
// does not matter. Qt Test finds a table by name, so a slot and its _data partner must be renamed
// together.
class TestNavigationWindow : public QObject {
    Q_OBJECT

private slots:
    void gestureRequests_data();
    void gestureRequests();
    void releaseOutsideWindowCountsWhereItHappened();
    void middleAndRightReleasesOutsideAreIgnored();
    void bandFollowsDragAndGoesWithRepaint();
    void wheelNeverChangesTheMap();
    void releaseDuringQueryIsIgnored();
    void rightReleaseDuringQueryStoresAnchor();
    void anchorAfterFailedNavigation();
    void nothingNavigatesBeforeTheFirstPage();
    void centreStaysWithinThePoles_data();
    void centreStaysWithinThePoles();
    void zoomKeysComeBack();
    void pressDuringNavigationKeepsItsEnd();
    void mapKeysAsk_data();
    void mapKeysAsk();
    void mapKeysWaitForTheQuery();
    void copyCentreAndPanelPoint();
};

// Pointer gestures and the draw request that each must cause. The button travels as an int and is
// cast back in the test.
void TestNavigationWindow::gestureRequests_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<QPoint>("press");
    QTest::addColumn<QPoint>("release");
    QTest::addColumn<QString>("target");
    // Both offsets are 4 px, still a click, and the release point becomes the centre: 47.56 - 54 x
    // 0.0004 = 47.5384 and 19.4 + 104 x 0.0005 = 19.452. The press point would have given 47.54
    // and 19.45.
    QTest::newRow("click within 4 px")
        << int(Qt::LeftButton) << QPoint(100, 50) << QPoint(104, 54)
        << "/map?rq=draw&lat=47.5384&long=19.452&zoom=400&width=400&height=300";
    QTest::newRow("middle click")
        << int(Qt::MiddleButton) << QPoint(0, 0) << QPoint(0, 0)
        << "/map?rq=draw&lat=47.56&long=19.4&zoom=400&width=400&height=300";
    // The new centre is the middle of the rectangle, pixel (200, 150), which gives 47.5 and 19.5.
    QTest::newRow("zoom into rectangle")
        << int(Qt::LeftButton) << QPoint(100, 100) << QPoint(300, 200)
        << "/map?rq=draw&lat=47.5&long=19.5&zoom=262&width=400&height=300";
    // One pixel more than the click above makes it a drag. Half the width is taken in whole pixels
    // from the release point: 105 - 5 / 2 = 103, so the longitude is 19.4 + 103 x 0.0005 =
    // 19.4515.
    QTest::newRow("5 px right zooms in at least 20")
        << int(Qt::LeftButton) << QPoint(100, 100) << QPoint(105, 100)
        << "/map?rq=draw&lat=47.52&long=19.4515&zoom=20&width=400&height=300";
    // Moving left is enough to zoom out although the pointer also went down; the next row does the
    // same with up and right. Both keep the centre of the page, 47.5 and 19.5, and take its
    // zoom-out value of 800, so the size of the drag has no effect.
    QTest::newRow("drag left zooms out")
        << int(Qt::LeftButton) << QPoint(200, 100) << QPoint(190, 150)
        << "/map?rq=draw&lat=47.5&long=19.5&zoom=800&width=400&height=300";
    QTest::newRow("drag up zooms out")
        << int(Qt::LeftButton) << QPoint(200, 100) << QPoint(260, 20)
        << "/map?rq=draw&lat=47.5&long=19.5&zoom=800&width=400&height=300";
}

void TestNavigationWindow::gestureRequests()
{
    QFETCH(int, button);
    QFETCH(QPoint, press);
    QFETCH(QPoint, release);
    QFETCH(QString, target);
    WindowFixture fixture;
    fixture.serveMap({}, kMapColour);
    QVERIFY(fixture.query());
    MainWindow& form = *fixture.form;
    const auto mouseButton = static_cast<Qt::MouseButton>(button);

    // The press alone sets the anchor, before any movement or request.
    pressMouse(form.mapOverlay, mouseButton, press);
    QCOMPARE(form.anchor().x(), press.x());
    QCOMPARE(form.anchor().y(), press.y());
    moveHolding(form.mapOverlay, mouseButton, release);
    releaseMouse(form.mapOverlay, mouseButton, release);
    QVERIFY(fixture.waitIdle());

    QVERIFY(fixture.watcher.boxes.empty());
    const auto& requests = fixture.server.requests();
    QCOMPARE(requests.size(), size_t{5});
    QCOMPARE(QString::fromStdString(requests[3].target()), target);
    // The address field shows the draw page, not the picture fetched after it.
    QCOMPARE(form.pageAddressEdit->text(), QString::fromStdString(fixture.base()) + target);
    // A navigation that succeeds releases the anchor, and (-1, -1) stands for none.
    QCOMPARE(form.anchor().x(), -1);
    QCOMPARE(form.anchor().y(), -1);
}

void TestNavigationWindow::releaseOutsideWindowCountsWhereItHappened()
{
    WindowFixture fixture;
    fixture.serveMap();
    QVERIFY(fixture.query());
    MainWindow& form = *fixture.form;
    pressMouse(form.mapOverlay, Qt::LeftButton, {10, 10});
    moveHolding(form.mapOverlay, Qt::LeftButton, {2000, 3000});
    // The band corner is clamped into the area, both ends included.
    QCOMPARE(form.mapOverlay->bandCorner().x(), 401);
    // Only the drawn band is clamped. The release below still counts at (2000, 3000), which the
    // requested centre proves: pixel (1005, 1505) gives 47.56 - 0.602 = 46.958 and 19.4 + 0.5025 =
    // 19.9025.
    QCOMPARE(form.mapOverlay->bandCorner().y(), 297);
    releaseMouse(form.mapOverlay, Qt::LeftButton, {2000, 3000});
    QVERIFY(fixture.waitIdle());
    const auto& requests = fixture.server.requests();
    QCOMPARE(requests.size(), size_t{5});
    // Centre of the unclamped rectangle: x 2000 - 995, y 3000 - 1495.
    QCOMPARE(requests[3].target(),
             std::string("/map?rq=draw&lat=46.958&long=19.9025&zoom=3135&width=400&height=300"));
}

// Unlike a left drag, these buttons count only when released inside. The coordinates 297 and 401
// are the very ends the band may be clamped to, yet a release there is already outside, so this
// pins the edge to the pixel on both axes.
void TestNavigationWindow::middleAndRightReleasesOutsideAreIgnored()
{
    WindowFixture fixture;
    fixture.serveMap();
    QVERIFY(fixture.query());
    MainWindow& form = *fixture.form;
    pressMouse(form.mapOverlay, Qt::MiddleButton, {10, 10});
    releaseMouse(form.mapOverlay, Qt::MiddleButton, {10, 297});
    pressMouse(form.mapOverlay, Qt::RightButton, {20, 20});
    releaseMouse(form.mapOverlay, Qt::RightButton, {401, 20});
    // There is no event to wait for when nothing should happen; the pause gives a stray request
    // time to reach the server.
    QTest::qWait(100);
    QCOMPARE(fixture.server.requests().size(), size_t{3});
    QVERIFY(fixture.watcher.menus.empty());
    // The anchor is the one set by the right press. A right release that counted would have moved
    // it to its own position and opened the menu.
    QCOMPARE(form.anchor().x(), 20);
    QCOMPARE(form.anchor().y(), 20);
}

void TestNavigationWindow::bandFollowsDragAndGoesWithRepaint()
{
    WindowFixture fixture;
    fixture.serveMap({}, kMapColour);
    QVERIFY(fixture.query());
    MainWindow& form = *fixture.form;
    const QRect area = form.mapOverlay->geometry();

    pressMouse(form.mapOverlay, Qt::LeftButton, {50, 40});
    // The wide move comes first so that the narrower one has something to erase; a band that left
    // its old outline behind would show up in the count outside the final rectangle.
    moveHolding(form.mapOverlay, Qt::LeftButton, {300, 280});
    moveHolding(form.mapOverlay, Qt::LeftButton, {150, 120});
    QCOMPARE(form.mapOverlay->bandCorner().x(), 150);
    QCOMPARE(form.mapOverlay->bandCorner().y(), 120);
    QImage during = form.grab(area).toImage();
    // A dotted outline along the rectangle from the anchor to the pointer...
    QVERIFY(blackPixels(during, {50, 40, 100, 1}) >= 45);
    // The thresholds sit a little below half the side's length, 45 of 100 and 35 of 80, to allow
    // for where the dots start. The last row and column are 119 and 149 because the rectangle of
    // 100 x 80 starts at (50, 40).
    QVERIFY(blackPixels(during, {50, 119, 100, 1}) >= 45);
    QVERIFY(blackPixels(during, {50, 40, 1, 80}) >= 35);
    QVERIFY(blackPixels(during, {149, 40, 1, 80}) >= 35);
    // ...with the map showing inside and outside it, and nothing left of the wider band.
    QCOMPARE(during.pixel(100, 80), kMapColour);
    // Black in the whole picture minus black within the band's rectangle leaves the black outside
    // it. The served map is one plain colour, so a single black pixel there would belong to an old
    // band.
    QCOMPARE(blackPixels(during, {0, 0, 400, 297}) - blackPixels(during, {50, 40, 100, 80}), 0);

    releaseMouse(form.mapOverlay, Qt::LeftButton, {150, 120});
    QVERIFY(fixture.waitIdle());
    QVERIFY(fixture.watcher.boxes.empty());
    // Retried because the repaint may come after the query has ended.
    QTRY_COMPARE(blackPixels(form.grab(area).toImage(), {0, 0, 400, 297}), 0);
}

// A wheel turn over the map must neither zoom nor ask for a page; it is passed to the focused
// memo. The 200 lines give that memo something to scroll, without which its scroll bar could not
// show where the turn went.
void TestNavigationWindow::wheelNeverChangesTheMap()
{
    WindowFixture fixture;
    fixture.serveMap();
    QVERIFY(fixture.query());
    MainWindow& form = *fixture.form;
    QString longText;
    for (int i = 0; i < 200; ++i)
        longText += QStringLiteral("line %1\n").arg(i);
    form.pointMemoEdit->setPlainText(longText);
    form.pointMemoEdit->setFocus();
    const int before = form.pointMemoEdit->verticalScrollBar()->value();

    const QPoint at(200, 150);
    // An angle delta of -120 is one notch towards the user, which scrolls down, so the scroll
    // bar's value has to grow.
    QWheelEvent wheel(QPointF(at), QPointF(form.mapOverlay->mapToGlobal(at)), QPoint(),
                      QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(form.mapOverlay, &wheel);
    QTest::qWait(100);

    QCOMPARE(fixture.server.requests().size(), size_t{3});
    QCOMPARE(form.zoomEdit->text(), QStringLiteral("400"));
    QCOMPARE(form.mapView().zoomCurrent, 400);
    // The turn went to the focused memo.
    QVERIFY(form.pointMemoEdit->verticalScrollBar()->value() > before);
}

void TestNavigationWindow::releaseDuringQueryIsIgnored()
{
    WindowFixture fixture;
    fixture.serveMap();
    QVERIFY(fixture.query());
    MainWindow& form = *fixture.form;
    silenceNextPage(fixture);
    form.queryButton->click();
    // Waits until the page request has reached the server, so that the gestures below fall within
    // a query that is still waiting for its answer.
    QTRY_COMPARE(fixture.server.requests().size(), size_t{4});
    QVERIFY(form.isQueryRunning());

    // The band goes on following the pointer during a query; only the navigation at the release is
    // dropped.
    pressMouse(form.mapOverlay, Qt::LeftButton, {10, 10});
    moveHolding(form.mapOverlay, Qt::LeftButton, {100, 90});
    QCOMPARE(form.mapOverlay->bandCorner().x(), 100);
    releaseMouse(form.mapOverlay, Qt::LeftButton, {100, 90});
    pressMouse(form.mapOverlay, Qt::MiddleButton, {30, 30});
    releaseMouse(form.mapOverlay, Qt::MiddleButton, {30, 30});
    QVERIFY(fixture.waitIdle());
    // The one box belongs to the query that timed out. Still four requests and the old address
    // show that the two gestures were dropped, not kept for later.
    QTRY_COMPARE(fixture.watcher.boxes.size(), size_t{1});
    QCOMPARE(fixture.server.requests().size(), size_t{4});
    QCOMPARE(form.pageAddressEdit->text().toStdString(), fixture.base() + "/map?rq=start");
}

// A right release asks for no map, so it works during a query where left and middle releases do
// not: it moves the anchor from the press point (70, 80) to the release point (72, 83) and opens
// the menu once.
void TestNavigationWindow::rightReleaseDuringQueryStoresAnchor()
{
    WindowFixture fixture;
    fixture.serveMap();
    QVERIFY(fixture.query());
    MainWindow& form = *fixture.form;
    silenceNextPage(fixture);
    form.queryButton->click();
    QTRY_VERIFY(form.isQueryRunning());
    pressMouse(form.mapOverlay, Qt::RightButton, {70, 80});
    releaseMouse(form.mapOverlay, Qt::RightButton, {72, 83});
    QCOMPARE(form.anchor().x(), 72);
    QCOMPARE(form.anchor().y(), 83);
    QCOMPARE(fixture.watcher.menus.size(), size_t{1});
    QVERIFY(fixture.waitIdle());
}

// When the draw page fails, the anchor stays at the press point (120, 130) instead of going back
// to (-1, -1) as it does after a success. The box shows the status of the answer followed by a
// full stop.
void TestNavigationWindow::anchorAfterFailedNavigation()
{
    WindowFixture fixture;
    fixture.serveMap();
    QVERIFY(fixture.query());
    MainWindow& form = *fixture.form;
    fixture.server.route("/map", ScriptedResponse::send(httpResponseBytes("500 Oops", "")));
    pressMouse(form.mapOverlay, Qt::LeftButton, {120, 130});
    releaseMouse(form.mapOverlay, Qt::LeftButton, {121, 131});
    QVERIFY(fixture.waitIdle());
    QTRY_COMPARE(fixture.watcher.boxes.size(), size_t{1});
    QCOMPARE(fixture.watcher.boxes[0].text, QStringLiteral("500 Oops."));
    QCOMPARE(form.anchor().x(), 120);
    QCOMPARE(form.anchor().y(), 130);
}

// Before the first page the map area shows nothing to move: no gesture or key asks for a
// view, and the first Map Query still starts from the start page.
void TestNavigationWindow::nothingNavigatesBeforeTheFirstPage()
{
    WindowFixture fixture;
    MainWindow& form = *fixture.form;
    // A click, a drag and four map keys in one go, run once with no page at all and once after a
    // page whose view could not be read.
    const auto tryEverything = [&] {
        pressMouse(form.mapOverlay, Qt::LeftButton, {10, 10});
        releaseMouse(form.mapOverlay, Qt::LeftButton, {10, 10});
        pressMouse(form.mapOverlay, Qt::LeftButton, {100, 100});
        moveHolding(form.mapOverlay, Qt::LeftButton, {300, 200});
        releaseMouse(form.mapOverlay, Qt::LeftButton, {300, 200});
        form.mapOverlay->setFocus(Qt::TabFocusReason);
        for (const Qt::Key key : {Qt::Key_Left, Qt::Key_Down, Qt::Key_Plus, Qt::Key_Minus})
            QTest::keyClick(form.mapOverlay, key);
    };
    tryEverything();
    QVERIFY(!form.isQueryRunning());
    QVERIFY(form.pageAddressEdit->text().isEmpty());

    // A first page whose view stops part way gives no view either.
    PageView broken;
    // This zoom-out value makes reading the view fail. The query then ends with one box and
    // without asking for the picture, hence two requests below instead of three.
    broken.zoomOut = "1E19";
    fixture.serveMap(broken);
    QVERIFY(fixture.query());
    QTRY_COMPARE(fixture.watcher.boxes.size(), size_t{1});
    const std::string pageAddress = fixture.base() + "/map?rq=start";
    QCOMPARE(form.pageAddressEdit->text().toStdString(), pageAddress);
    tryEverything();
    QVERIFY(!form.isQueryRunning());
    QCOMPARE(fixture.server.requests().size(), size_t{2});
    QCOMPARE(form.pageAddressEdit->text().toStdString(), pageAddress);
    QCOMPARE(fixture.watcher.boxes.size(), size_t{1});

    // A good page brings navigation back in the same window. The last click is checked from the
    // end of the list, because the earlier queries have shifted the indices: pixel (10, 10) gives
    // 47.556 and 19.405.
    fixture.serveMap();
    QVERIFY(fixture.query());
    QCOMPARE(fixture.watcher.boxes.size(), size_t{1});
    QCOMPARE(form.picture().size(), QSize(400, 300));
    pressMouse(form.mapOverlay, Qt::LeftButton, {10, 10});
    releaseMouse(form.mapOverlay, Qt::LeftButton, {10, 10});
    QVERIFY(fixture.waitIdle());
    QCOMPARE(fixture.server.requests().back().target(), std::string("/image.png?v=1"));
    QCOMPARE(fixture.server.requests()[fixture.server.requests().size() - 2].target(),
             std::string("/map?rq=draw&lat=47.556&long=19.405&zoom=400&width=400&height=300"));
}

void TestNavigationWindow::centreStaysWithinThePoles_data()
{
    QTest::addColumn<QString>("north");
    QTest::addColumn<QString>("act");
    QTest::addColumn<QString>("target");
    // 0.1 degree per row: the picture reaches 30 degrees past its top row.
    const auto row = [](const char* name, const char* north, const char* act, const char* lat) {
        QTest::newRow(name) << north << act
                            << QStringLiteral("/map?rq=draw&lat=%1&long=19.5&zoom=400&width=400&"
                                              "height=300")
                                   .arg(lat);
    };
    // Row 290 lies at -70 - 29 = -99, which is cut to -90.
    row("click in the band past the south pole", "-70", "click 200 290", "-90");
    // An arrow moves a quarter of the height, 75 rows, from row 150: row 225 lies at -80 - 22.5 =
    // -102.5, cut to -90. Up in the row further down reaches row 75, 100 - 7.5 = 92.5, cut to 90.
    row("Down past the south pole", "-80", "Down", "-90");
    row("click in the band past the north pole", "100", "click 200 5", "90");
    row("Up past the north pole", "100", "Up", "90");
    // The control case: -70 - 15 = -85 is a valid latitude and must go out unchanged.
    row("click short of the pole", "-70", "click 200 150", "-85");
}

void TestNavigationWindow::centreStaysWithinThePoles()
{
    QFETCH(QString, north);
    QFETCH(QString, act);
    QFETCH(QString, target);

    WindowFixture fixture;
    PageView view;
    view.north = north.toStdString();
    view.scaleLat = "-0.1";
    view.west = "19.4";
    view.scaleLon = "0.0005";
    fixture.serveMap(view);
    QVERIFY(fixture.query());
    MainWindow& form = *fixture.form;
    // The action is either "click x y" or the name of one arrow key; a word other than "click" or
    // "Up" is taken as Down.
    const QStringList words = act.split(' ');
    if (words[0] == "click") {
        const QPoint spot(words[1].toInt(), words[2].toInt());
        pressMouse(form.mapOverlay, Qt::LeftButton, spot);
        releaseMouse(form.mapOverlay, Qt::LeftButton, spot);
    } else {
        form.mapOverlay->setFocus(Qt::TabFocusReason);
        QTest::keyClick(form.mapOverlay, words[0] == "Up" ? Qt::Key_Up : Qt::Key_Down);
    }
    QVERIFY(fixture.waitIdle());
    QCOMPARE(fixture.server.requests().size(), size_t{5});
    QCOMPARE(QString::fromStdString(fixture.server.requests()[3].target()), target);
}

// + then - comes back to the request it started from: the zoom halved and doubled, the
// centre as the page wrote it.
void TestNavigationWindow::zoomKeysComeBack()
{
    WindowFixture fixture;
    PageView view;
    // A centre of its own, so that the expected targets can only come from the page's text and not
    // from the middle pixel of the picture.
    view.centreLat = "47.62";
    view.centreLon = "19.85";
    view.zoomCurrent = "2500";
    view.zoomOut = "5000";
    fixture.serveMap(view);
    QVERIFY(fixture.query());
    MainWindow& form = *fixture.form;

    // The service answers + with the view it was asked for.
    view.zoomCurrent = "1250";
    view.zoomOut = "2500";
    fixture.server.route("/map", ScriptedResponse::ok(mapPage(view)));
    form.mapOverlay->setFocus(Qt::TabFocusReason);
    QTest::keyClick(form.mapOverlay, Qt::Key_Plus);
    QVERIFY(fixture.waitIdle());
    QTest::keyClick(form.mapOverlay, Qt::Key_Minus);
    QVERIFY(fixture.waitIdle());
    QCOMPARE(fixture.watcher.boxes.size(), size_t{0});
    // Three requests for the query and two for each key, so the draw pages are at indices 3 and 5.
    QCOMPARE(fixture.server.requests().size(), size_t{7});
    QCOMPARE(fixture.server.requests()[3].target(),
             std::string("/map?rq=draw&lat=47.62&long=19.85&zoom=1250&width=400&height=300"));
    QCOMPARE(fixture.server.requests()[5].target(),
             std::string("/map?rq=draw&lat=47.62&long=19.85&zoom=2500&width=400&height=300"));
}

// A press of Map Query while a navigation runs starts nothing and takes nothing from it:
// the navigation still ends by releasing its anchor.
void TestNavigationWindow::pressDuringNavigationKeepsItsEnd()
{
    WindowFixture fixture;
    fixture.serveMap();
    QVERIFY(fixture.query());
    MainWindow& form = *fixture.form;
    // The draw page arrives only after the press below.
    bool pressed = false;
    // Index 3 is the draw page, so the button is pressed from within the event loop, while the
    // navigation is waiting for its answer. The flag proves that the press took place.
    connect(&fixture.server, &ScriptedHttpServer::requestReceived, &fixture.server, [&](int index) {
        if (index != 3)
            return;
        form.queryButton->click();
        pressed = true;
    });
    pressMouse(form.mapOverlay, Qt::LeftButton, {120, 130});
    releaseMouse(form.mapOverlay, Qt::LeftButton, {121, 131});
    // Checked before the event loop runs again: the anchor is held for as long as the navigation
    // lasts.
    QCOMPARE(form.anchor(), QPoint(120, 130));
    QVERIFY(fixture.waitIdle());
    QVERIFY(pressed);
    QCOMPARE(fixture.watcher.boxes.size(), size_t{0});
    QCOMPARE(fixture.server.requests().size(), size_t{5});
    QCOMPARE(form.anchor(), QPoint(-1, -1));
}

// The moc output has to follow the class, since Q_OBJECT stands in this source file. The slots
// defined further down belong to the same translation unit, so main still runs them.
QTEST_MAIN(TestNavigationWindow)
#include "test_navigation_window.moc"

void TestNavigationWindow::mapKeysAsk_data()
{
    // Key and step are two views of one action: the key is sent to the window, the step is given
    // to panClick to get the matching click. Both are stored as int, so the columns need no
    // metatype declaration.
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("target");
    const auto row = [](const char* name, Qt::Key key, KeyStep step, const char* target) {
        QTest::newRow(name) << int(key) << int(step) << QString::fromLatin1(target);
    };
    // A quarter of 400 x 300 pixels from the centre pixel (200, 150).
    row("left", Qt::Key_Left, KeyStep::PanLeft,
        "/map?rq=draw&lat=47.5&long=19.45&zoom=400&width=400&height=300");
    row("right", Qt::Key_Right, KeyStep::PanRight,
        "/map?rq=draw&lat=47.5&long=19.55&zoom=400&width=400&height=300");
    row("up", Qt::Key_Up, KeyStep::PanUp,
        "/map?rq=draw&lat=47.53&long=19.5&zoom=400&width=400&height=300");
    row("down", Qt::Key_Down, KeyStep::PanDown,
        "/map?rq=draw&lat=47.47&long=19.5&zoom=400&width=400&height=300");
    // The zoom keys halve and double the zoom around the page's centre.
    row("plus", Qt::Key_Plus, KeyStep::ZoomIn,
        "/map?rq=draw&lat=47.5&long=19.5&zoom=200&width=400&height=300");
    row("equals, plus without Shift", Qt::Key_Equal, KeyStep::ZoomIn,
        "/map?rq=draw&lat=47.5&long=19.5&zoom=200&width=400&height=300");
    row("minus", Qt::Key_Minus, KeyStep::ZoomOut,
        "/map?rq=draw&lat=47.5&long=19.5&zoom=800&width=400&height=300");
}

// An arrow asks what a click that far from the centre asks.
void TestNavigationWindow::mapKeysAsk()
{
    QFETCH(int, key);
    QFETCH(int, step);
    QFETCH(QString, target);

    const std::string byKey = drawRequestAfter([key](MainWindow& form) {
        form.mapOverlay->setFocus(Qt::TabFocusReason);
        QTest::keyClick(form.mapOverlay, static_cast<Qt::Key>(key));
    });
    QCOMPARE(byKey, target.toStdString());
    const auto kind = static_cast<KeyStep>(step);
    // Zooming by key has no click to compare with, so only the pans go on.
    if (kind == KeyStep::ZoomIn || kind == KeyStep::ZoomOut)
        return;
    // The gesture is replayed as it stands, press at (downX, downY) and release at (x, y), in a
    // second window. Equal targets mean that an arrow and a click agree on centre, zoom and size.
    const KeyGesture g = panClick(kind);
    const std::string byPointer = drawRequestAfter([g](MainWindow& form) {
        pressMouse(form.mapOverlay, Qt::LeftButton, {g.downX, g.downY});
        releaseMouse(form.mapOverlay, Qt::LeftButton, {g.x, g.y});
    });
    QCOMPARE(byPointer, byKey);
}

// Keys pressed during a query are dropped, not queued: the count is still four after the query has
// ended, and the one draw request is that of the first key.
void TestNavigationWindow::mapKeysWaitForTheQuery()
{
    WindowFixture fixture;
    fixture.serveMap();
    QVERIFY(fixture.query());
    MainWindow& form = *fixture.form;
    silenceNextPage(fixture);
    form.mapOverlay->setFocus(Qt::TabFocusReason);
    QTest::keyClick(form.mapOverlay, Qt::Key_Left);
    QTRY_COMPARE(fixture.server.requests().size(), size_t{4});
    QVERIFY(form.isQueryRunning());

    for (const Qt::Key key : {Qt::Key_Right, Qt::Key_Plus, Qt::Key_Minus})
        QTest::keyClick(form.mapOverlay, key);
    QVERIFY(fixture.waitIdle());
    QCOMPARE(fixture.server.requests().size(), size_t{4});
    QCOMPARE(fixture.server.requests()[3].target(),
             std::string("/map?rq=draw&lat=47.5&long=19.45&zoom=400&width=400&height=300"));
}

void TestNavigationWindow::copyCentreAndPanelPoint()
{
    WindowFixture fixture;
    MainWindow& form = *fixture.form;
    QClipboard* clipboard = QGuiApplication::clipboard();
    // A known text makes it visible if a copy with nothing to copy were to empty or replace the
    // clipboard.
    clipboard->setText(QStringLiteral("before"));
    form.mapOverlay->setFocus(Qt::TabFocusReason);
    // No page yet, no point in the panel: nothing to copy.
    QTest::keyClick(form.mapOverlay, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(form.mapOverlay, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(clipboard->text(), QStringLiteral("before"));

    fixture.serveMap();
    QVERIFY(fixture.query());
    form.mapOverlay->setFocus(Qt::TabFocusReason);
    QTest::keyClick(form.mapOverlay, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(clipboard->text(), QStringLiteral("47.5, 19.5"));

    // The panel's point, as Export writes its line; the panel's fields stay as they are.
    form.pointsStreamMemo->setPlainText(
        QStringLiteral("Name;Lat;Long;Memo\r\nHut, cosy;47.52;19.45;two\\nlines"));
    form.importButton->click();
    // Plain movement with no button held selects the point under the pointer. Pixel (100, 100)
    // lies at 47.52 and 19.45, exactly where the imported point is.
    sendMouse(form.mapOverlay, QEvent::MouseMove, Qt::NoButton, Qt::NoButton, {100, 100});
    QCOMPARE(form.selectedPoint(), 1);
    // An edit that was not applied tells the stored point from the panel's text: the copy must
    // take the former and leave the latter alone. The line break in the memo stays written as a
    // backslash and n, so the copy remains one line.
    form.pointNameEdit->setText(QStringLiteral("typed, not applied"));
    form.mapOverlay->setFocus(Qt::TabFocusReason);
    QTest::keyClick(form.mapOverlay, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(clipboard->text(), QStringLiteral("Hut, cosy;47.52;19.45;two\\nlines"));
    QCOMPARE(form.pointNameEdit->text(), QStringLiteral("typed, not applied"));
}
