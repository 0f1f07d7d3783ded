#include "main_window.h"
#include "window_fixture.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

// In the fixture's view, 47.52 N 19.45 E lies at pixel (100, 100).
constexpr QRgb kMapColour = qRgb(40, 120, 200);
constexpr QRgb kYellow = qRgb(255, 255, 0);
constexpr QRgb kRed = qRgb(255, 0, 0);
constexpr QRgb kBlack = qRgb(0, 0, 0);
const QString kSample = QStringLiteral("Name;Lat;Long;Memo\n"
                                       "1Noname;47.995439;19.840025;1\n"
                                       "2Noname;47.781535;19.209529;2\n"
                                       "3Noname;47.246775;20.490224;3");

void Hover(TForm1& form, QPoint at)
{
    MoveHolding(form.PaintBox1, Qt::NoButton, at);
}

void RightClick(TForm1& form, QPoint at)
{
    Press(form.PaintBox1, Qt::RightButton, at);
    Release(form.PaintBox1, Qt::RightButton, at);
}

} // namespace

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

private:
    void importText(const QString& text);
    std::unique_ptr<WindowFixture> fixture_;
    TForm1* form_ = nullptr;
};

void TestPointsWindow::init()
{
    fixture_ = std::make_unique<WindowFixture>();
    fixture_->serveMap({}, kMapColour);
    QVERIFY(fixture_->query());
    form_ = fixture_->form.get();
}

void TestPointsWindow::cleanup()
{
    fixture_.reset();
}

void TestPointsWindow::importText(const QString& text)
{
    form_->MemoPointsStream->setPlainText(text);
    form_->ButtonPSImport->click();
}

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

void TestPointsWindow::markerPixels()
{
    QFETCH(QPoint, pixel);
    QFETCH(QRgb, colour);
    importText("Name;Lat;Long;Memo\nA;47.52;19.45;m");
    QVERIFY(form_->Points.inUse(1));
    const QImage area = form_->grab(form_->PaintBox1->geometry()).toImage();
    QCOMPARE(area.pixel(pixel), colour);
    // What shows as marker is exactly what hits the point.
    QCOMPARE(form_->PointRegions.PointAt(pixel.x(), pixel.y()) == 1, colour != kMapColour);
}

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
    importText("Name;Lat;Long;Memo\nA;47.52;19.45;first\\nsecond");
    Hover(*form_, at);
    QCOMPARE(form_->SelectedPoint, selected);
    if (selected == 0) {
        QCOMPARE(form_->EditPOIName->text(), QString());
        return;
    }
    QCOMPARE(form_->EditPOIName->text(), QStringLiteral("A"));
    QCOMPARE(form_->EditPOIId->text(), QStringLiteral("1"));
    QCOMPARE(form_->EditPOILat->text(), QStringLiteral("47.52"));
    QCOMPARE(form_->EditPOILong->text(), QStringLiteral("19.45"));
    QCOMPARE(form_->MemoPOIMemo->toPlainText(), QStringLiteral("first\nsecond"));
    const QImage area = form_->grab(form_->PaintBox1->geometry()).toImage();
    QCOMPARE(area.pixel(100, 100), kRed);
}

void TestPointsWindow::leavingPointKeepsPanel()
{
    importText("Name;Lat;Long;Memo\nA;47.52;19.45;m");
    Hover(*form_, {100, 100});
    Hover(*form_, {300, 200});
    QCOMPARE(form_->SelectedPoint, 0);
    QCOMPARE(form_->EditPOIName->text(), QStringLiteral("A"));
    QCOMPARE(form_->EditPOIId->text(), QStringLiteral("1"));
}

void TestPointsWindow::overlappingMarkersSelectLowerId()
{
    importText("Name;Lat;Long;Memo\nA;47.52;19.45;\nB;47.5192;19.4515;");
    Hover(*form_, {102, 102});
    QCOMPARE(form_->SelectedPoint, 1);
    Hover(*form_, {106, 102});
    QCOMPARE(form_->SelectedPoint, 2);
}

void TestPointsWindow::menuFollowsSelection()
{
    auto& watcher = fixture_->watcher;
    importText("Name;Lat;Long;Memo\nA;47.52;19.45;m");
    RightClick(*form_, {300, 200});
    QCOMPARE(watcher.menus.size(), size_t{1});
    QCOMPARE(watcher.menus[0].enabled, QStringList{"Add Point"});
    QCOMPARE(watcher.menus[0].position, form_->PaintBox1->mapToGlobal(QPoint(300, 200)));

    Hover(*form_, {100, 100});
    RightClick(*form_, {100, 100});
    QCOMPARE(watcher.menus.size(), size_t{2});
    QCOMPARE(watcher.menus[1].enabled, (QStringList{"Edit Point", "Delete Point"}));
    QVERIFY(form_->Points.inUse(1));
    QVERIFY(!form_->Points.inUse(2));
}

void TestPointsWindow::addPointAtReleaseSpot()
{
    fixture_->watcher.menuChoice = QStringLiteral("Add Point");
    Press(form_->PaintBox1, Qt::RightButton, {190, 140});
    Release(form_->PaintBox1, Qt::RightButton, {200, 150});
    const TPOI& point = form_->Points.slot(1);
    QCOMPARE(point.Id, 1);
    QCOMPARE(point.Name, QStringLiteral("Noname"));
    QCOMPARE(point.Memo, QString());
    QCOMPARE(point.Lat, 47.5);
    QCOMPARE(point.Long, 19.5);
    QCOMPARE(form_->SelectedPoint, 1);
    QCOMPARE(form_->EditPOIName->text(), QStringLiteral("Noname"));
    QCOMPARE(form_->EditPOIId->text(), QStringLiteral("1"));
    QCOMPARE(form_->grab(form_->PaintBox1->geometry()).toImage().pixel(200, 150), kRed);
}

void TestPointsWindow::addPointWithFullTable()
{
    QString text = QStringLiteral("Name;Lat;Long;Memo");
    for (int i = 0; i < 20; ++i)
        text += QStringLiteral("\nP%1;47.52;%2;").arg(i).arg(19.41 + 0.01 * i);
    importText(text);
    QVERIFY(form_->Points.inUse(20));
    fixture_->watcher.menuChoice = QStringLiteral("Add Point");
    RightClick(*form_, {100, 250});
    QCOMPARE(fixture_->watcher.menus.size(), size_t{1});
    QCOMPARE(form_->SelectedPoint, 0);
    for (int i = 1; i <= 20; ++i)
        QVERIFY(form_->Points.slot(i).Name.startsWith('P'));
    // The hover at the anchor still selects a point lying there.
    RightClick(*form_, {40, 100});
    QCOMPARE(form_->SelectedPoint, 2);
}

void TestPointsWindow::addPointFromMenuOpenedDuringQuery()
{
    // The next page moves the view and answers only after about a second.
    PageView moved;
    moved.cNorth = "47.54";
    moved.cWest = "19.42";
    const std::string response = httpResponseBytes("200 OK", MapPage(moved));
    fixture_->server.route("/map",
                           ScriptedResponse::trickle(response, response.size() / 2 + 1, 1000ms));
    Press(form_->PaintBox1, Qt::LeftButton, {300, 250});
    Release(form_->PaintBox1, Qt::LeftButton, {300, 250});
    QVERIFY(form_->QueryBusy);

    // The menu opens on 47.52 N 19.45 E while the query runs; "Add Point" is chosen after
    // the query has ended and moved the view.
    auto& watcher = fixture_->watcher;
    watcher.menuChoice = QStringLiteral("Add Point");
    watcher.menuWaitsFor = [this] { return !form_->QueryBusy; };
    RightClick(*form_, {100, 100});
    QCOMPARE(watcher.menus.size(), size_t{1});
    QVERIFY(watcher.boxes.empty());
    QCOMPARE(form_->mapView.cNorth, 47.54);
    QCOMPARE(form_->DownX, -1);

    const TPOI& point = form_->Points.slot(1);
    QCOMPARE(point.Name, QStringLiteral("Noname"));
    QCOMPARE(point.Lat, 47.52);
    QCOMPARE(point.Long, 19.45);
    // In the new view the spot lies at (60, 50), where the new point shows selected.
    QCOMPARE(form_->SelectedPoint, 1);
    QCOMPARE(form_->EditPOILat->text(), QStringLiteral("47.52"));
    QCOMPARE(form_->grab(form_->PaintBox1->geometry()).toImage().pixel(60, 50), kRed);
}

void TestPointsWindow::editLocksMapUntilApply()
{
    importText("Name;Lat;Long;Memo\nA;47.52;19.45;m\nB;47.5;19.5;n");
    Hover(*form_, {100, 100});
    fixture_->watcher.menuChoice = QStringLiteral("Edit Point");
    RightClick(*form_, {100, 100});
    QVERIFY(!form_->PaintBox1->isEnabled());
    QCOMPARE(form_->focusWidget(), form_->EditPOIName);

    // Locked: no hover, no navigation, no menu.
    Hover(*form_, {200, 150});
    QCOMPARE(form_->SelectedPoint, 1);
    QCOMPARE(form_->EditPOIName->text(), QStringLiteral("A"));
    Press(form_->PaintBox1, Qt::LeftButton, {10, 10});
    Release(form_->PaintBox1, Qt::LeftButton, {10, 10});
    RightClick(*form_, {10, 10});
    QCOMPARE(fixture_->watcher.menus.size(), size_t{1});
    QCOMPARE(fixture_->server.requests().size(), size_t{3});

    form_->EditPOIName->setText(QStringLiteral("Renamed; really"));
    form_->MemoPOIMemo->setPlainText(QStringLiteral("line one\nline\u00A0two"));
    form_->ButtonPOIApply->click();
    QVERIFY(form_->PaintBox1->isEnabled());
    QCOMPARE(form_->Points.slot(1).Name, QStringLiteral("Renamed; really"));
    QCOMPARE(form_->Points.slot(1).Memo, QStringLiteral("line one\r\nline\u00A0two"));
    QCOMPARE(form_->Points.slot(1).Lat, 47.52);

    form_->ButtonPSExport->click();
    QString exported = form_->MemoPointsStream->document()->toRawText();
    exported.replace(QChar::ParagraphSeparator, u'\n');
    QCOMPARE(exported,
             QStringLiteral("Name;Lat;Long;Memo\nRenamed, really;47.52;19.45;line one\\nline\u00A0two\n"
                            "B;47.5;19.5;n"));
}

void TestPointsWindow::applyAfterPointerLeft()
{
    importText("Name;Lat;Long;Memo\nA;47.52;19.45;m");
    Hover(*form_, {100, 100});
    Hover(*form_, {300, 250});
    form_->EditPOIName->setText(QStringLiteral("Later"));
    form_->ButtonPOIApply->click();
    QCOMPARE(form_->Points.slot(1).Name, QStringLiteral("Later"));
}

void TestPointsWindow::cancelRestoresPanel()
{
    importText("Name;Lat;Long;Memo\nA;47.52;19.45;m");
    Hover(*form_, {100, 100});
    form_->EditPOIName->setText(QStringLiteral("typed"));
    form_->MemoPOIMemo->setPlainText(QStringLiteral("typed too"));
    form_->ButtonPOICancel->click();
    QCOMPARE(form_->EditPOIName->text(), QStringLiteral("A"));
    QCOMPARE(form_->MemoPOIMemo->toPlainText(), QStringLiteral("m"));
    QCOMPARE(form_->Points.slot(1).Name, QStringLiteral("A"));
}

void TestPointsWindow::deleteEmptiesPanel()
{
    importText("Name;Lat;Long;Memo\nA;47.52;19.45;m\nB;47.5;19.5;n");
    Hover(*form_, {100, 100});
    auto& watcher = fixture_->watcher;
    watcher.menuChoice = QStringLiteral("Delete Point");
    RightClick(*form_, {100, 100});
    QVERIFY(!form_->Points.inUse(1));
    QVERIFY(form_->Points.inUse(2));
    // The panel shows the slot as it now is: empty.
    QCOMPARE(form_->EditPOIName->text(), QString());
    QCOMPARE(form_->EditPOIId->text(), QStringLiteral("0"));
    QCOMPARE(form_->EditPOILat->text(), QStringLiteral("0"));
    QCOMPARE(form_->EditPOILong->text(), QStringLiteral("0"));
    QCOMPARE(form_->MemoPOIMemo->toPlainText(), QString());
    QCOMPARE(form_->SelectedPoint, 0);

    // Nothing shown, nothing changed: "Apply" touches no point.
    form_->EditPOIName->setText(QStringLiteral("typed"));
    form_->ButtonPOIApply->click();
    QVERIFY(!form_->Points.inUse(1));
    QCOMPARE(form_->Points.slot(2).Name, QStringLiteral("B"));

    // The same spot, not hovered again, now offers to add a point there.
    watcher.menuChoice.clear();
    RightClick(*form_, {100, 100});
    QCOMPARE(watcher.menus.size(), size_t{2});
    QCOMPARE(watcher.menus[1].enabled, QStringList{"Add Point"});
}

void TestPointsWindow::cancelAfterDelete()
{
    importText("Name;Lat;Long;Memo\nA;47.52;19.45;m");
    Hover(*form_, {100, 100});
    fixture_->watcher.menuChoice = QStringLiteral("Delete Point");
    RightClick(*form_, {100, 100});
    QVERIFY(!form_->Points.inUse(1));
    QCOMPARE(form_->PointRegions.PointAt(100, 100), 0);
    QCOMPARE(form_->grab(form_->PaintBox1->geometry()).toImage().pixel(100, 100), kMapColour);

    form_->ButtonPOICancel->click();
    QCOMPARE(form_->EditPOIName->text(), QString());
    QCOMPARE(form_->EditPOIId->text(), QStringLiteral("0"));
    QCOMPARE(form_->EditPOILat->text(), QStringLiteral("0"));
    QCOMPARE(form_->EditPOILong->text(), QStringLiteral("0"));
    QCOMPARE(form_->MemoPOIMemo->toPlainText(), QString());
}

void TestPointsWindow::importAndExportThroughMemo()
{
    QCOMPARE(form_->MemoPointsStream->toPlainText(), kSample);
    form_->ButtonPSImport->click();
    for (int id = 1; id <= 3; ++id) {
        QCOMPARE(form_->Points.slot(id).Id, id);
        QCOMPARE(form_->Points.slot(id).Name, QStringLiteral("%1Noname").arg(id));
        QCOMPARE(form_->Points.slot(id).Memo, QString::number(id));
    }
    QVERIFY(!form_->Points.inUse(4));
    form_->MemoPointsStream->clear();
    form_->ButtonPSExport->click();
    QCOMPARE(form_->MemoPointsStream->toPlainText(), kSample);
}

void TestPointsWindow::importOverflowKeepsEarlierPoints()
{
    importText("Name;Lat;Long;Memo\nA;47.52;19.45;\nB;1E400;19.5;\nC;47.5;19.5;");
    QTRY_COMPARE(fixture_->watcher.boxes.size(), size_t{1});
    QCOMPARE(fixture_->watcher.boxes[0].text, QStringLiteral("Floating point overflow."));
    QVERIFY(form_->Points.inUse(1));
    QVERIFY(!form_->Points.inUse(2));
}

QTEST_MAIN(TestPointsWindow)
#include "test_points_window.moc"
