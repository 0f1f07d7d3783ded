/*
 * Drives a real MainWindow with synthetic mouse, key, drop and close events and checks what its
 * points table, side panel, map markers and memo show afterwards. Before each test a new
 * WindowFixture serves a plain one-colour map and runs one query, because points have no place on
 * the map until a page has set the view. Points mostly enter as semicolon-separated text through
 * the memo and its import button. Hovering a marker then selects a point, and the context menu or
 * the panel buttons act on it. Menus and message boxes are answered by the fixture's watcher, so a
 * test sets the watcher's choice before the right click that opens the menu.
 */
#include "main_window.h"
#include "window_fixture.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

// In the fixture's view, 47.52 N 19.45 E lies at pixel (100, 100).
constexpr QRgb kMapColour = qRgb(40, 120, 200);
// A marker is filled yellow while unselected and red while selected, with a black outline in the
// unselected case checked here. Tests compare exact pixel values, so these must match the painted
// colours to the bit.
constexpr QRgb kYellow = qRgb(255, 255, 0);
constexpr QRgb kRed = qRgb(255, 0, 0);
constexpr QRgb kBlack = qRgb(0, 0, 0);
// Doubles as the text a new window's memo starts with and as the exact text an export of these
// three points gives. It therefore has no line break after the last row.
const QString kSample = QStringLiteral("Name;Lat;Long;Memo\n"
                                       "1Noname;47.995439;19.840025;1\n"
                                       "2Noname;47.781535;19.209529;2\n"
                                       "3Noname;47.246775;20.490224;3");

// A move with no button held, sent straight to the overlay. The point must lie within ten pixels
// or so of a marker's place to select it, since selection follows the painted marker.
void hover(MainWindow& form, QPoint at)
{
    moveHolding(form.mapOverlay, Qt::NoButton, at);
}

// Press and release fall on the same pixel. Callers check the recorded menu and its effect
// straight after this returns, so menuChoice must be set beforehand.
void rightClick(MainWindow& form, QPoint at)
{
    pressMouse(form.mapOverlay, Qt::RightButton, at);
    releaseMouse(form.mapOverlay, Qt::RightButton, at);
}

} // namespace

// Qt Test runs the private slots in the order declared, with init() and cleanup() around each run,
// including each data row. A slot ending in _data supplies the rows for the slot of the same name
// without the suffix, so such a pair must be renamed together.
class TestPointsWindow : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void markerPixels_data();
    void markerPixels();
    void hoverSelectsAndFillsPanel_data();
    void hoverSelectsAndFillsPanel();
    void leavingPointKeepsPanel();
    void overlappingMarkersSelectLowerId();
    void menuFollowsSelection();
    void addPointAtReleaseSpot();
    void addPointWithFullTable();
    void addPointFromMenuOpenedDuringQuery();
    void editLocksMapUntilApply();
    void applyAfterPointerLeft();
    void cancelRestoresPanel();
    void deleteEmptiesPanel();
    void cancelAfterDelete();
    void importAndExportThroughMemo();
    void importOverflowKeepsEarlierPoints();
    void closeAsksOnlyWithUnsavedPoints();
    void droppedAndCommandLineFilesOpen();
    void nothingOnTheMapBeforeTheFirstPage();
    void panelWorksOnTheTwentiethPoint();
    void typingInThePanelIsKept();
    void everyPointCommandUndoes();
    void exportIsUndoneInTheMemo();
    void fullTableDisablesAddPoint();

private:
    // Kept outside the private slots section, otherwise Qt Test could take it for a test
    // candidate.
    void importText(const QString& text);
    // Owns the window, the server and the watcher for the length of one test.
    std::unique_ptr<WindowFixture> m_fixture;
    // Borrowed from m_fixture and valid only as long as that lives. It dangles once the fixture is
    // reset, so a test that drops the fixture must not use it.
    MainWindow* m_form = nullptr;
};

void TestPointsWindow::init()
{
    m_fixture = std::make_unique<WindowFixture>();
    m_fixture->serveMap({}, kMapColour);
    QVERIFY(m_fixture->query());
    m_form = m_fixture->form.get();
}

// Destroys the window before the next init() builds another, so two never exist side by side.
// Resetting an already empty pointer does no harm, which nothingOnTheMapBeforeTheFirstPage relies
// on.
void TestPointsWindow::cleanup()
{
    m_fixture.reset();
}

// Without a view every point would land on the top-left corner, and a point added there
// would be nowhere to be seen.
void TestPointsWindow::nothingOnTheMapBeforeTheFirstPage()
{
    // A window of its own, without the query init() ran.
    m_fixture.reset();
    WindowFixture fixture;
    fixture.serveMap({}, kMapColour);
    MainWindow& form = *fixture.form;
    form.pointsStreamMemo->setPlainText(kSample);
    form.importButton->click();
    QVERIFY(form.points().inUse(3));
    // Counts exact yellow pixels in a grab of the overlay's area, so a marker anywhere on the map
    // is noticed, not just one at an expected spot. Each comparison adds 0 or 1.
    const auto yellowPixels = [&] {
        const QImage area = form.grab(form.mapOverlay->geometry()).toImage();
        int count = 0;
        for (int y = 0; y < area.height(); ++y)
            for (int x = 0; x < area.width(); ++x)
                count += area.pixel(x, y) == kYellow;
        return count;
    };
    QCOMPARE(yellowPixels(), 0);
    QCOMPARE(form.pointAt({0, 0}), 0);
    hover(form, {0, 0});
    QCOMPARE(form.selectedPoint(), 0);
    fixture.watcher.menuChoice = QStringLiteral("Add Point");
    rightClick(form, {0, 0});
    QCOMPARE(fixture.watcher.menus.size(), size_t{1});
    // The menu does open, but with every action disabled, so the choice set above has nothing to
    // trigger and slot 4 stays free.
    QCOMPARE(fixture.watcher.menus[0].enabled, QStringList{});
    QVERIFY(!form.points().inUse(4));

    // The first page places them.
    QVERIFY(fixture.query());
    // The sample points lie far from the visible area: the first, at 47.995439 N, would be about
    // 1089 pixels above the top edge. A point at a known pixel is needed to see markers appear.
    // Import adds to what is there, so it takes slot 4 after the three samples.
    form.pointsStreamMemo->setPlainText("Name;Lat;Long;Memo\nA;47.52;19.45;m");
    form.importButton->click();
    QVERIFY(yellowPixels() > 0);
    QCOMPARE(form.pointAt({100, 100}), 4);
}

// The last slot is a slot like the others: hovered, edited and deleted through the panel.
void TestPointsWindow::panelWorksOnTheTwentiethPoint()
{
    // Neighbours are 15 pixels apart and a marker is 10 wide, so no two overlap. P20 has longitude
    // 19.405 + 0.15 = 19.555, which is 310 pixels from the left edge at 19.40.
    QString text = QStringLiteral("Name;Lat;Long;Memo");
    // Pixel (15 i + 10, 100) in the fixture's view.
    for (int i = 1; i <= 20; ++i)
        text += QStringLiteral("\nP%1;47.52;%2;memo %1").arg(i).arg(19.405 + 0.0075 * i);
    importText(text);
    QVERIFY(m_form->points().inUse(20));
    const QPoint last(310, 100);
    hover(*m_form, last);
    QCOMPARE(m_form->selectedPoint(), 20);
    QCOMPARE(m_form->pointIdEdit->text(), QStringLiteral("20"));
    QCOMPARE(m_form->pointNameEdit->text(), QStringLiteral("P20"));

    m_form->pointNameEdit->setText(QStringLiteral("Last"));
    // Applying first leaves no pending typing in the panel when the point is deleted.
    m_form->applyButton->click();
    QCOMPARE(m_form->points().slot(20).name, QStringLiteral("Last"));

    m_fixture->watcher.menuChoice = QStringLiteral("Delete Point");
    rightClick(*m_form, last);
    QVERIFY(!m_form->points().inUse(20));
    QVERIFY(m_form->points().inUse(19));
    QCOMPARE(m_form->pointAt(last), 0);
    QCOMPARE(m_form->pointIdEdit->text(), QStringLiteral("0"));

    // The freed slot takes the next point.
    m_fixture->watcher.menuChoice = QStringLiteral("Add Point");
    // Slots 1 to 19 are still taken, so the new point can go nowhere but slot 20.
    rightClick(*m_form, last);
    QVERIFY(m_form->points().inUse(20));
    QCOMPARE(m_form->points().slot(20).name, QStringLiteral("Noname"));
}

// Typed text is never thrown away without a word: hovering leaves it, and closing asks.
void TestPointsWindow::typingInThePanelIsKept()
{
    // A lies at pixel (100, 100) and B at (200, 100), since 0.05 degrees of longitude are 100
    // pixels.
    importText(QStringLiteral("Name;Lat;Long;Memo\nA;47.52;19.45;first\nB;47.52;19.5;second"));
    hover(*m_form, {100, 100});
    QCOMPARE(m_form->selectedPoint(), 1);
    m_form->pointNameEdit->selectAll();
    // Real key strokes rather than setText(), which would clear the line edit's modified flag and
    // so not look like typing by a user.
    QTest::keyClicks(m_form->pointNameEdit, QStringLiteral("Typed"));
    // The cursor must be at the end for the typed text to extend the memo to "first more".
    m_form->pointMemoEdit->moveCursor(QTextCursor::End);
    QTest::keyClicks(m_form->pointMemoEdit, QStringLiteral(" more"));

    // On the way to Apply the pointer crosses B: the panel keeps the typing for A.
    hover(*m_form, {200, 100});
    QCOMPARE(m_form->selectedPoint(), 1);
    QCOMPARE(m_form->pointIdEdit->text(), QStringLiteral("1"));
    QCOMPARE(m_form->pointNameEdit->text(), QStringLiteral("Typed"));

    // The points themselves are saved: only the typing holds the window, and the watcher
    // answers as Escape does.
    m_form->pointsModel().markSaved();
    QVERIFY(!m_form->close());
    // The box is waited for instead of expected at once, as the watcher may record it after
    // close() has returned.
    QTRY_COMPARE(m_fixture->watcher.boxes.size(), size_t{1});
    QVERIFY2(m_fixture->watcher.boxes[0].text.contains(QStringLiteral("not applied")),
             qPrintable(m_fixture->watcher.boxes[0].text));
    QCOMPARE(m_fixture->watcher.boxes[0].buttons.size(), 3);
    QVERIFY(m_form->isVisible());
    QCOMPARE(m_form->pointNameEdit->text(), QStringLiteral("Typed"));

    m_form->applyButton->click();
    QCOMPARE(m_form->points().slot(1).name, QStringLiteral("Typed"));
    QCOMPARE(m_form->points().slot(1).memo, QStringLiteral("first more"));
    // Applied, the panel follows the pointer again.
    hover(*m_form, {200, 100});
    QCOMPARE(m_form->selectedPoint(), 2);
    QCOMPARE(m_form->pointNameEdit->text(), QStringLiteral("B"));
    // Cancel gives up typing as before.
    QTest::keyClicks(m_form->pointNameEdit, QStringLiteral("x"));
    // After Cancel the panel no longer holds typing, so the next hover can move the selection from
    // B back to A.
    m_form->cancelButton->click();
    hover(*m_form, {100, 100});
    QCOMPARE(m_form->selectedPoint(), 1);
}

// Ctrl+Z and Ctrl+Shift+Z take each change of the points back and forth while the focus is
// on the map; a text field keeps its own Undo.
void TestPointsWindow::everyPointCommandUndoes()
{
    // A window shortcut goes to the window that has the focus, and after a popup menu the
    // offscreen platform gives it back to the main window only later.
    const auto pressZ = [this](Qt::KeyboardModifiers modifiers) {
        QTRY_VERIFY(!QApplication::activePopupWidget());
        m_form->activateWindow();
        QTRY_COMPARE(QGuiApplication::focusWindow(), m_form->windowHandle());
        m_form->mapOverlay->setFocus(Qt::TabFocusReason);
        QTest::keyClick(m_form->mapOverlay, Qt::Key_Z, modifiers);
    };
    const auto undo = [&pressZ] { pressZ(Qt::ControlModifier); };
    const auto redo = [&pressZ] { pressZ(Qt::ControlModifier | Qt::ShiftModifier); };
    auto& watcher = m_fixture->watcher;

    // The import is one undoable change: undo empties the table and removes the marker's hit area,
    // and redo brings back both.
    importText(QStringLiteral("Name;Lat;Long;Memo\nA;47.52;19.45;m"));
    QVERIFY(m_form->points().inUse(1));
    undo();
    QVERIFY(m_form->points().isEmpty());
    QCOMPARE(m_form->pointAt({100, 100}), 0);
    redo();
    QCOMPARE(m_form->points().slot(1).name, QStringLiteral("A"));
    QCOMPARE(m_form->pointAt({100, 100}), 1);

    watcher.menuChoice = QStringLiteral("Add Point");
    // Far from A's marker and with nothing selected, so the menu offers adding. The new point
    // takes slot 2, and undo must free that slot without touching slot 1.
    rightClick(*m_form, {200, 150});
    QVERIFY(m_form->points().inUse(2));
    undo();
    QVERIFY(!m_form->points().inUse(2));
    redo();
    QCOMPARE(m_form->points().slot(2).name, QStringLiteral("Noname"));

    // Loads A into the panel. Without this the panel would still show the point just added, and
    // Apply would rename the wrong one.
    hover(*m_form, {100, 100});
    m_form->pointNameEdit->setText(QStringLiteral("Renamed"));
    m_form->applyButton->click();
    QCOMPARE(m_form->points().slot(1).name, QStringLiteral("Renamed"));
    // In the name field Ctrl+Z is the field's own.
    m_form->pointNameEdit->setFocus();
    // The key goes to the focused line edit. Were the window's shortcut to catch it, the point
    // would turn back into "A" here and the undo below would take back an earlier change.
    QTest::keyClick(m_form->pointNameEdit, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(m_form->points().slot(1).name, QStringLiteral("Renamed"));
    undo();
    QCOMPARE(m_form->points().slot(1).name, QStringLiteral("A"));
    // The panel shows the point as it now is.
    QCOMPARE(m_form->pointNameEdit->text(), QStringLiteral("A"));
    redo();
    QCOMPARE(m_form->points().slot(1).name, QStringLiteral("Renamed"));

    watcher.menuChoice = QStringLiteral("Delete Point");
    // Point 1 is still selected from the earlier hover, which is what enables Delete. Undo must
    // restore it to its own slot with the applied name, and to the hit test too, without another
    // hover.
    rightClick(*m_form, {100, 100});
    QVERIFY(!m_form->points().inUse(1));
    undo();
    QCOMPARE(m_form->points().slot(1).name, QStringLiteral("Renamed"));
    QCOMPARE(m_form->pointAt({100, 100}), 1);
}

// The export has to replace the memo's text as an ordinary edit. QPlainTextEdit::setPlainText()
// clears the undo history, so an export made that way would leave Ctrl+Z nothing to bring back.
void TestPointsWindow::exportIsUndoneInTheMemo()
{
    importText(QStringLiteral("Name;Lat;Long;Memo\nA;47.52;19.45;m"));
    m_form->pointsStreamMemo->setFocus();
    m_form->pointsStreamMemo->selectAll();
    // Typing over the selection replaces the imported text, giving a memo content that is unlike
    // anything an export could write.
    QTest::keyClicks(m_form->pointsStreamMemo, QStringLiteral("my notes"));
    m_form->exportButton->click();
    QVERIFY(m_form->pointsStreamMemo->toPlainText().startsWith(QStringLiteral("Name;Lat")));
    m_form->pointsStreamMemo->setFocus();
    // A single Ctrl+Z must take back the whole export, so removal of the old text and insertion of
    // the new one have to form one undo step.
    QTest::keyClick(m_form->pointsStreamMemo, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(m_form->pointsStreamMemo->toPlainText(), QStringLiteral("my notes"));
    // The points were not touched by either.
    QCOMPARE(m_form->points().slot(1).name, QStringLiteral("A"));
}

// All twenty markers stand in a row at y = 100, so the right clicks at y = 250 hit none of them
// and the full table alone decides whether adding is enabled.
void TestPointsWindow::fullTableDisablesAddPoint()
{
    QString text = QStringLiteral("Name;Lat;Long;Memo");
    for (int i = 1; i <= 20; ++i)
        text += QStringLiteral("\nP%1;47.52;%2;").arg(i).arg(19.405 + 0.0075 * i);
    importText(text);
    QVERIFY(m_form->points().isFull());
    m_fixture->watcher.menuChoice = QStringLiteral("Add Point");
    rightClick(*m_form, {200, 250});
    QCOMPARE(m_fixture->watcher.menus.size(), size_t{1});
    QCOMPARE(m_fixture->watcher.menus[0].enabled, QStringList{});
    QVERIFY2(m_form->addPointAction->toolTip().contains(QStringLiteral("20 points")),
             qPrintable(m_form->addPointAction->toolTip()));

    // A freed slot makes room again, and the reason goes.
    m_form->pointsModel().clearPoint(5);
    rightClick(*m_form, {200, 250});
    QCOMPARE(m_fixture->watcher.menus.size(), size_t{2});
    QCOMPARE(m_fixture->watcher.menus[1].enabled, QStringList{QStringLiteral("Add Point")});
    QCOMPARE(m_form->points().slot(5).name, QStringLiteral("Noname"));
    QVERIFY(!m_form->addPointAction->toolTip().contains(QStringLiteral("20 points")));
}

// Replaces the memo's text and clicks the import button. Points already in the table stay. Parsed
// points can be checked right after this returns, while an error box has to be waited for, as in
// importOverflowKeepsEarlierPoints.
void TestPointsWindow::importText(const QString& text)
{
    m_form->pointsStreamMemo->setPlainText(text);
    m_form->importButton->click();
}

// The marker covers x and y from 95 to 104: ten pixels, five before the centre pixel and four
// after it. That is why 95 and 104 are outline but 105 is already map. Inside this square a circle
// is drawn, so its corners show the map.
void TestPointsWindow::markerPixels_data()
{
    QTest::addColumn<QPoint>("pixel");
    QTest::addColumn<QRgb>("colour");
    QTest::newRow("centre") << QPoint(100, 100) << kYellow;
    QTest::newRow("just inside the edge") << QPoint(96, 100) << kYellow;
    QTest::newRow("outline at the left") << QPoint(95, 100) << kBlack;
    QTest::newRow("outline at the top") << QPoint(100, 95) << kBlack;
    QTest::newRow("outline at the right") << QPoint(104, 100) << kBlack;
    QTest::newRow("right of the square") << QPoint(105, 100) << kMapColour;
    QTest::newRow("below the square") << QPoint(100, 105) << kMapColour;
    QTest::newRow("corner outside the circle") << QPoint(95, 95) << kMapColour;
    QTest::newRow("far corner outside the circle") << QPoint(104, 104) << kMapColour;
}

// Nothing is hovered before the grab, so the fill is yellow, not the red of a selected marker.
void TestPointsWindow::markerPixels()
{
    QFETCH(QPoint, pixel);
    QFETCH(QRgb, colour);
    importText("Name;Lat;Long;Memo\nA;47.52;19.45;m");
    QVERIFY(m_form->points().inUse(1));
    const QImage area = m_form->grab(m_form->mapOverlay->geometry()).toImage();
    QCOMPARE(area.pixel(pixel), colour);
    // What shows as marker is exactly what hits the point.
    QCOMPARE(m_form->pointAt(QPoint(pixel.x(), pixel.y())) == 1, colour != kMapColour);
}

// The rows probe the same outline as markerPixels_data, this time through mouse moves: (95, 100)
// is on the circle, (95, 95) in the empty corner of its square, and (105, 100) one pixel past the
// right edge.
void TestPointsWindow::hoverSelectsAndFillsPanel_data()
{
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<int>("selected");
    QTest::newRow("centre") << QPoint(100, 100) << 1;
    QTest::newRow("edge pixel") << QPoint(95, 100) << 1;
    QTest::newRow("corner of the square") << QPoint(95, 95) << 0;
    QTest::newRow("beside") << QPoint(105, 100) << 0;
}

void TestPointsWindow::hoverSelectsAndFillsPanel()
{
    QFETCH(QPoint, at);
    QFETCH(int, selected);
    // The doubled backslash puts a backslash and an n into the text. Import turns this pair into a
    // real line break, since a row of the format has to stay on one line.
    importText("Name;Lat;Long;Memo\nA;47.52;19.45;first\\nsecond");
    hover(*m_form, at);
    QCOMPARE(m_form->selectedPoint(), selected);
    // Each row starts with a new window, so a miss must leave the name field as empty as it began.
    if (selected == 0) {
        QCOMPARE(m_form->pointNameEdit->text(), QString());
        return;
    }
    QCOMPARE(m_form->pointNameEdit->text(), QStringLiteral("A"));
    QCOMPARE(m_form->pointIdEdit->text(), QStringLiteral("1"));
    QCOMPARE(m_form->pointLatitudeEdit->text(), QStringLiteral("47.52"));
    QCOMPARE(m_form->pointLongitudeEdit->text(), QStringLiteral("19.45"));
    QCOMPARE(m_form->pointMemoEdit->toPlainText(), QStringLiteral("first\nsecond"));
    const QImage area = m_form->grab(m_form->mapOverlay->geometry()).toImage();
    QCOMPARE(area.pixel(100, 100), kRed);
}

// The selected point and the point shown in the panel are separate states: leaving a marker clears
// the first to 0 and keeps the second. This lets a user move from the map to the panel's fields
// without losing the point.
void TestPointsWindow::leavingPointKeepsPanel()
{
    importText("Name;Lat;Long;Memo\nA;47.52;19.45;m");
    hover(*m_form, {100, 100});
    hover(*m_form, {300, 200});
    QCOMPARE(m_form->selectedPoint(), 0);
    QCOMPARE(m_form->pointNameEdit->text(), QStringLiteral("A"));
    QCOMPARE(m_form->pointIdEdit->text(), QStringLiteral("1"));
}

// B lies at pixel (103, 102), so its square spans x 98 to 107 and overlaps A's, which ends at 104.
// Pixel (102, 102) is in both and goes to the lower id, while (106, 102) is in B's alone.
void TestPointsWindow::overlappingMarkersSelectLowerId()
{
    importText("Name;Lat;Long;Memo\nA;47.52;19.45;\nB;47.5192;19.4515;");
    hover(*m_form, {102, 102});
    QCOMPARE(m_form->selectedPoint(), 1);
    hover(*m_form, {106, 102});
    QCOMPARE(m_form->selectedPoint(), 2);
}

// No menuChoice is set, so the menus are recorded without an action being carried out, and the
// table must be unchanged at the end.
void TestPointsWindow::menuFollowsSelection()
{
    auto& watcher = m_fixture->watcher;
    importText("Name;Lat;Long;Memo\nA;47.52;19.45;m");
    rightClick(*m_form, {300, 200});
    QCOMPARE(watcher.menus.size(), size_t{1});
    QCOMPARE(watcher.menus[0].enabled, QStringList{"Add Point"});
    QCOMPARE(watcher.menus[0].position, m_form->mapOverlay->mapToGlobal(QPoint(300, 200)));

    hover(*m_form, {100, 100});
    rightClick(*m_form, {100, 100});
    QCOMPARE(watcher.menus.size(), size_t{2});
    // The extra parentheses keep the macro from splitting the braced list at its comma.
    QCOMPARE(watcher.menus[1].enabled, (QStringList{"Edit Point", "Delete Point"}));
    QVERIFY(m_form->points().inUse(1));
    QVERIFY(!m_form->points().inUse(2));
}

// Press and release differ on purpose. The release at (200, 150) gives 47.5 N 19.5 E, whereas the
// press at (190, 140) would have given 47.504 N 19.495 E.
void TestPointsWindow::addPointAtReleaseSpot()
{
    m_fixture->watcher.menuChoice = QStringLiteral("Add Point");
    pressMouse(m_form->mapOverlay, Qt::RightButton, {190, 140});
    releaseMouse(m_form->mapOverlay, Qt::RightButton, {200, 150});
    const PointOfInterest& point = m_form->points().slot(1);
    QCOMPARE(point.id, 1);
    QCOMPARE(point.name, QStringLiteral("Noname"));
    QCOMPARE(point.memo, QString());
    // QCOMPARE compares doubles with a small relative tolerance, so rounding in the conversion
    // from pixels does not fail this.
    QCOMPARE(point.lat, 47.5);
    QCOMPARE(point.lon, 19.5);
    QCOMPARE(m_form->selectedPoint(), 1);
    QCOMPARE(m_form->pointNameEdit->text(), QStringLiteral("Noname"));
    QCOMPARE(m_form->pointIdEdit->text(), QStringLiteral("1"));
    QCOMPARE(m_form->grab(m_form->mapOverlay->geometry()).toImage().pixel(200, 150), kRed);
}

// Names run from P0 to P19 in slots 1 to 20. An added point would be called "Noname", so checking
// for a leading P in each slot shows that none was overwritten.
void TestPointsWindow::addPointWithFullTable()
{
    QString text = QStringLiteral("Name;Lat;Long;Memo");
    for (int i = 0; i < 20; ++i)
        text += QStringLiteral("\nP%1;47.52;%2;").arg(i).arg(19.41 + 0.01 * i);
    importText(text);
    QVERIFY(m_form->points().inUse(20));
    m_fixture->watcher.menuChoice = QStringLiteral("Add Point");
    rightClick(*m_form, {100, 250});
    QCOMPARE(m_fixture->watcher.menus.size(), size_t{1});
    // The item is offered disabled, with its reason (see fullTableDisablesAddPoint).
    QVERIFY(!m_fixture->watcher.menus[0].enabled.contains(QStringLiteral("Add Point")));
    QCOMPARE(m_form->selectedPoint(), 0);
    for (int i = 1; i <= 20; ++i)
        QVERIFY(m_form->points().slot(i).name.startsWith('P'));
}

void TestPointsWindow::addPointFromMenuOpenedDuringQuery()
{
    // The next page moves the view and answers only after about a second.
    PageView moved;
    moved.north = "47.54";
    moved.west = "19.42";
    const std::string response = httpResponseBytes("200 OK", mapPage(moved));
    m_fixture->server.route("/map",
                            ScriptedResponse::trickle(response, response.size() / 2 + 1, 1000ms));
    // The left click starts a query and returns while it is still running, which the check two
    // lines below makes sure of. Without it the rest would pass without testing the overlap.
    pressMouse(m_form->mapOverlay, Qt::LeftButton, {300, 250});
    releaseMouse(m_form->mapOverlay, Qt::LeftButton, {300, 250});
    QVERIFY(m_form->isQueryRunning());

    // The menu opens on 47.52 N 19.45 E while the query runs; "Add Point" is chosen after
    // the query has ended and moved the view.
    auto& watcher = m_fixture->watcher;
    watcher.menuChoice = QStringLiteral("Add Point");
    // Holds the open menu until the query is over, so the view changes between opening the menu
    // and choosing from it.
    watcher.menuWaitsFor = [this] { return !m_form->isQueryRunning(); };
    rightClick(*m_form, {100, 100});
    QCOMPARE(watcher.menus.size(), size_t{1});
    QVERIFY(watcher.boxes.empty());
    QCOMPARE(m_form->mapView().north, 47.54);
    QCOMPARE(m_form->anchor().x(), -1);

    const PointOfInterest& point = m_form->points().slot(1);
    QCOMPARE(point.name, QStringLiteral("Noname"));
    // The place is fixed when the menu opens. Converting pixel (100, 100) with the new view, whose
    // corner is 47.54 N 19.42 E, would give 47.50 N 19.47 E instead.
    QCOMPARE(point.lat, 47.52);
    QCOMPARE(point.lon, 19.45);
    // In the new view the spot lies at (60, 50), where the new point shows selected.
    QCOMPARE(m_form->selectedPoint(), 1);
    QCOMPARE(m_form->pointLatitudeEdit->text(), QStringLiteral("47.52"));
    QCOMPARE(m_form->grab(m_form->mapOverlay->geometry()).toImage().pixel(60, 50), kRed);
}

void TestPointsWindow::editLocksMapUntilApply()
{
    importText("Name;Lat;Long;Memo\nA;47.52;19.45;m\nB;47.5;19.5;n");
    // Selects A first, as Edit and Delete are enabled only with a selected point.
    hover(*m_form, {100, 100});
    m_fixture->watcher.menuChoice = QStringLiteral("Edit Point");
    rightClick(*m_form, {100, 100});
    QVERIFY(!m_form->mapOverlay->isEnabled());
    QCOMPARE(m_form->focusWidget(), m_form->pointNameEdit);

    // Locked: no hover, no navigation, no menu.
    hover(*m_form, {200, 150});
    QCOMPARE(m_form->selectedPoint(), 1);
    QCOMPARE(m_form->pointNameEdit->text(), QStringLiteral("A"));
    pressMouse(m_form->mapOverlay, Qt::LeftButton, {10, 10});
    releaseMouse(m_form->mapOverlay, Qt::LeftButton, {10, 10});
    rightClick(*m_form, {10, 10});
    QCOMPARE(m_fixture->watcher.menus.size(), size_t{1});
    // A left click that reached the map would start another query and raise this count. The one
    // menu counted above is the one that chose Edit.
    QCOMPARE(m_fixture->server.requests().size(), size_t{3});

    // Both texts hold what the row format cannot carry as it is: a semicolon, which separates
    // fields, and a line break. The no-break space must come through unchanged.
    m_form->pointNameEdit->setText(QStringLiteral("Renamed; really"));
    m_form->pointMemoEdit->setPlainText(QStringLiteral("line one\nline\u00A0two"));
    m_form->applyButton->click();
    QVERIFY(m_form->mapOverlay->isEnabled());
    QCOMPARE(m_form->points().slot(1).name, QStringLiteral("Renamed; really"));
    // The table stores line breaks as CR LF although the text widget uses a single LF, so Apply
    // converts them.
    QCOMPARE(m_form->points().slot(1).memo, QStringLiteral("line one\r\nline\u00A0two"));
    QCOMPARE(m_form->points().slot(1).lat, 47.52);

    m_form->exportButton->click();
    // toPlainText() would turn the no-break space into an ordinary one and hide its loss. The raw
    // text keeps it, but separates blocks with U+2029, hence the replacement on the next line.
    QString exported = m_form->pointsStreamMemo->document()->toRawText();
    exported.replace(QChar::ParagraphSeparator, u'\n');
    QCOMPARE(
        exported,
        QStringLiteral("Name;Lat;Long;Memo\nRenamed, really;47.52;19.45;line one\\nline\u00A0two\n"
                       "B;47.5;19.5;n"));
}

// Apply writes to the point the panel shows, not to the selected one, which is none after the
// second hover.
void TestPointsWindow::applyAfterPointerLeft()
{
    importText("Name;Lat;Long;Memo\nA;47.52;19.45;m");
    hover(*m_form, {100, 100});
    hover(*m_form, {300, 250});
    m_form->pointNameEdit->setText(QStringLiteral("Later"));
    m_form->applyButton->click();
    QCOMPARE(m_form->points().slot(1).name, QStringLiteral("Later"));
}

// Cancel reloads the panel from the table, so the fields return to the stored values and the point
// itself is never written.
void TestPointsWindow::cancelRestoresPanel()
{
    importText("Name;Lat;Long;Memo\nA;47.52;19.45;m");
    hover(*m_form, {100, 100});
    m_form->pointNameEdit->setText(QStringLiteral("typed"));
    m_form->pointMemoEdit->setPlainText(QStringLiteral("typed too"));
    m_form->cancelButton->click();
    QCOMPARE(m_form->pointNameEdit->text(), QStringLiteral("A"));
    QCOMPARE(m_form->pointMemoEdit->toPlainText(), QStringLiteral("m"));
    QCOMPARE(m_form->points().slot(1).name, QStringLiteral("A"));
}

void TestPointsWindow::deleteEmptiesPanel()
{
    importText("Name;Lat;Long;Memo\nA;47.52;19.45;m\nB;47.5;19.5;n");
    hover(*m_form, {100, 100});
    auto& watcher = m_fixture->watcher;
    watcher.menuChoice = QStringLiteral("Delete Point");
    rightClick(*m_form, {100, 100});
    QVERIFY(!m_form->points().inUse(1));
    QVERIFY(m_form->points().inUse(2));
    // The panel shows the slot as it now is: empty.
    QCOMPARE(m_form->pointNameEdit->text(), QString());
    QCOMPARE(m_form->pointIdEdit->text(), QStringLiteral("0"));
    QCOMPARE(m_form->pointLatitudeEdit->text(), QStringLiteral("0"));
    QCOMPARE(m_form->pointLongitudeEdit->text(), QStringLiteral("0"));
    QCOMPARE(m_form->pointMemoEdit->toPlainText(), QString());
    QCOMPARE(m_form->selectedPoint(), 0);

    // Nothing shown, nothing changed: "Apply" touches no point.
    m_form->pointNameEdit->setText(QStringLiteral("typed"));
    m_form->applyButton->click();
    QVERIFY(!m_form->points().inUse(1));
    QCOMPARE(m_form->points().slot(2).name, QStringLiteral("B"));

    // The same spot, not hovered again, now offers to add a point there.
    watcher.menuChoice.clear();
    rightClick(*m_form, {100, 100});
    QCOMPARE(watcher.menus.size(), size_t{2});
    QCOMPARE(watcher.menus[1].enabled, QStringList{"Add Point"});
}

void TestPointsWindow::cancelAfterDelete()
{
    importText("Name;Lat;Long;Memo\nA;47.52;19.45;m");
    hover(*m_form, {100, 100});
    m_fixture->watcher.menuChoice = QStringLiteral("Delete Point");
    rightClick(*m_form, {100, 100});
    QVERIFY(!m_form->points().inUse(1));
    QCOMPARE(m_form->pointAt(QPoint(100, 100)), 0);
    // The map's own colour at the former centre shows that the marker has been painted away, not
    // just dropped from the hit test.
    QCOMPARE(m_form->grab(m_form->mapOverlay->geometry()).toImage().pixel(100, 100), kMapColour);

    // Cancel reloads from the slot as it is now. If it kept an earlier copy of the values, the
    // deleted point would reappear in the fields.
    m_form->cancelButton->click();
    QCOMPARE(m_form->pointNameEdit->text(), QString());
    QCOMPARE(m_form->pointIdEdit->text(), QStringLiteral("0"));
    QCOMPARE(m_form->pointLatitudeEdit->text(), QStringLiteral("0"));
    QCOMPARE(m_form->pointLongitudeEdit->text(), QStringLiteral("0"));
    QCOMPARE(m_form->pointMemoEdit->toPlainText(), QString());
}

void TestPointsWindow::importAndExportThroughMemo()
{
    // The memo is read before anything is put into it, so this checks a new window's starting
    // text, which the import below then uses.
    QCOMPARE(m_form->pointsStreamMemo->toPlainText(), kSample);
    m_form->importButton->click();
    for (int id = 1; id <= 3; ++id) {
        QCOMPARE(m_form->points().slot(id).id, id);
        QCOMPARE(m_form->points().slot(id).name, QStringLiteral("%1Noname").arg(id));
        QCOMPARE(m_form->points().slot(id).memo, QString::number(id));
    }
    QVERIFY(!m_form->points().inUse(4));
    // Emptied first, so that the text compared below can only come from the export, with
    // coordinates written digit for digit as they were read.
    m_form->pointsStreamMemo->clear();
    m_form->exportButton->click();
    QCOMPARE(m_form->pointsStreamMemo->toPlainText(), kSample);
}

// 1E400 is beyond the largest double, about 1.8E308. Import stores points row by row and stops at
// the bad one: A stays, and slot 2 being free shows that neither B nor C, which would have taken
// the next free slot, was stored.
void TestPointsWindow::importOverflowKeepsEarlierPoints()
{
    importText("Name;Lat;Long;Memo\nA;47.52;19.45;\nB;1E400;19.5;\nC;47.5;19.5;");
    QTRY_COMPARE(m_fixture->watcher.boxes.size(), size_t{1});
    QCOMPARE(m_fixture->watcher.boxes[0].text, QStringLiteral("Floating point overflow."));
    QVERIFY(m_form->points().inUse(1));
    QVERIFY(!m_form->points().inUse(2));
}

// The moc include has to follow the class in this file because Q_OBJECT is used in a .cpp. Test
// bodies may still come after it, as they are ordinary definitions of members declared above.
QTEST_MAIN(TestPointsWindow)
#include "test_points_window.moc"

void TestPointsWindow::closeAsksOnlyWithUnsavedPoints()
{
    // Nothing changed: the window closes at once.
    QVERIFY(m_form->close());
    QVERIFY(m_fixture->watcher.boxes.empty());

    // The first close() hid the window without destroying it, so it is shown again for the second
    // part, where the import has left unsaved points.
    m_form->show();
    importText(QStringLiteral("Name;Lat;Long;Memo\nA;47.52;19.45;"));
    // The watcher answers the question as Escape does: Cancel, and the window stays.
    QVERIFY(!m_form->close());
    QTRY_COMPARE(m_fixture->watcher.boxes.size(), size_t{1});
    QCOMPARE(m_fixture->watcher.boxes[0].buttons.size(), 3);
    QVERIFY(m_form->isVisible());
    QVERIFY(m_form->points().inUse(1));
}

void TestPointsWindow::droppedAndCommandLineFilesOpen()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString gpx = folder.filePath(QStringLiteral("trip.gpx"));
    QFile file(gpx);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"test\" "
               "xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
               "<wpt lat=\"47.52\" lon=\"19.45\"><name>Hut</name></wpt>\n</gpx>\n");
    // Closing flushes the text to disk before the window opens the file by its path.
    file.close();

    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(gpx)});
    QDragEnterEvent enter(QPoint(300, 300), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // Starting from not accepted makes sure that an accepted event afterwards is the window's own
    // answer.
    enter.setAccepted(false);
    QCoreApplication::sendEvent(m_form, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(300, 300), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(m_form, &drop);
    // The file may be read after the drop event has returned, so the point is waited for.
    QTRY_VERIFY(m_form->points().inUse(1));
    QCOMPARE(m_form->points().slot(1).name, QStringLiteral("Hut"));
    // The markers follow at once: the point shows and hovers where it lies.
    hover(*m_form, {100, 100});
    QCOMPARE(m_form->selectedPoint(), 1);

    // As --points opens it: added beside what is there.
    m_form->openPointsFiles({gpx});
    QTRY_VERIFY(m_form->points().inUse(2));
    QCOMPARE(m_form->points().slot(2).name, QStringLiteral("Hut"));

    // Anything but a local points file is refused while dragging.
    QMimeData remote;
    // The path ends in .gpx like the accepted one, so the refusal must come from the URL not being
    // a local file.
    remote.setUrls({QUrl(QStringLiteral("http://127.0.0.1/trip.gpx"))});
    QDragEnterEvent refused(QPoint(300, 300), Qt::CopyAction, &remote, Qt::LeftButton,
                            Qt::NoModifier);
    refused.setAccepted(false);
    QCoreApplication::sendEvent(m_form, &refused);
    QVERIFY(!refused.isAccepted());
}
