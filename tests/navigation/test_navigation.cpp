/*
 * Checks how decideRelease turns a mouse press and release into a click, a zoom in or a zoom out,
 * and checks the two helpers normalizedBand and clampToArea. Expected centres and zooms are worked
 * out by hand from sampleView, whose scales make one pixel a round number of degrees. A further
 * test ties the zoom asked for by a drag to the zoom of the view it was made on. The failure rows
 * separate overflow from a result too large for an integer.
 */
#include "errors.h"
#include "gesture.h"
#include "map_view.h"

#include <QtTest>

#include <cstdint>
#include <functional>

Q_DECLARE_METATYPE(MapView)
Q_DECLARE_METATYPE(GestureKind)

namespace {

// North-up view around 48 N 19 E: 0.001 degrees per row downwards, 0.002 per column.
MapView sampleView()
{
    MapView v;
    v.north = 48;
    v.west = 19;
    v.scaleLat = -0.001;
    v.scaleLon = 0.002;
    v.centreLat = 47.85;
    v.centreLon = 19.4;
    // These zooms do not follow from the scales: 0.002 degrees per column would be about 2097. A
    // result of 400 or 800 was therefore copied from the view and not computed from the rectangle.
    v.zoomOut = 800;
    v.zoomCurrent = 400;
    return v;
}

MapView viewWithScales(double scaleLat, double scaleLong)
{
    // The corner stays at 0, 0, so positions depend on the scales alone.
    MapView v;
    v.scaleLat = scaleLat;
    v.scaleLon = scaleLong;
    return v;
}

} // namespace

class TestNavigation : public QObject {
    Q_OBJECT

private slots:
    void decideReleaseCases_data();
    void decideReleaseCases();
    void dragZoomMatchesViewZoom_data();
    void dragZoomMatchesViewZoom();
    void arithmeticFailures_data();
    void arithmeticFailures();
    void normalizedBandCases_data();
    void normalizedBandCases();
    void clampToAreaCases_data();
    void clampToAreaCases();
};

void TestNavigation::decideReleaseCases_data()
{
    // The values streamed into a row must match these columns in order and in type, which is why
    // whole degrees are written as 48.0 and not as 48.
    QTest::addColumn<MapView>("view");
    QTest::addColumn<int>("downX");
    QTest::addColumn<int>("downY");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<GestureKind>("kind");
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lon");
    QTest::addColumn<int>("zoom");

    const MapView v = sampleView();
    const MapView zero;

    // Up to 4 pixels of movement on each axis still count as a click. The new centre is the
    // release point: 48 - 104 * 0.001 = 47.896 and 19 + 104 * 0.002 = 19.208.
    QTest::newRow("4 right 4 down is a click at the release")
        << v << 100 << 100 << 104 << 104 << GestureKind::Click << 47.896 << 19.208 << 400;
    QTest::newRow("4 left 4 up is a click")
        << v << 100 << 100 << 96 << 96 << GestureKind::Click << 47.904 << 19.192 << 400;
    QTest::newRow("in place is a click")
        << v << 0 << 0 << 0 << 0 << GestureKind::Click << 48.0 << 19.0 << 400;
    // Five pixels make a drag. The middle column 102.5 becomes 103, giving 19.206. The zoom is the
    // span in degrees times about 2^20 / 400: 0.01 * 2621.44 = 26.2, rounded to 26.
    QTest::newRow("exactly 5 right: longitude span decides")
        << v << 100 << 100 << 105 << 100 << GestureKind::ZoomIn << 47.9 << 19.206 << 26;
    // 0.005 degrees would give about 13, so the minimum of 20 applies.
    QTest::newRow("exactly 5 down: small span gives the minimum zoom")
        << v << 100 << 100 << 100 << 105 << GestureKind::ZoomIn << 47.897 << 19.2 << 20;
    // The middle (103.5, 104.5) becomes (104, 105). The wider span counts: 7 columns are 0.014
    // degrees against 0.009 for 9 rows, and 36.7 is rounded to 37.
    QTest::newRow("odd spans round the centre towards the release corner")
        << v << 100 << 100 << 107 << 109 << GestureKind::ZoomIn << 47.895 << 19.208 << 37;
    QTest::newRow("up-left drag zooms out around the centre")
        << v << 100 << 100 << 50 << 60 << GestureKind::ZoomOut << 47.85 << 19.4 << 800;
    // Moving left is enough to zoom out, even when the drag goes much further down. The next row
    // shows the same for moving up.
    QTest::newRow("10 left 50 down zooms out")
        << v << 100 << 100 << 90 << 150 << GestureKind::ZoomOut << 47.85 << 19.4 << 800;
    QTest::newRow("50 right 10 up zooms out")
        << v << 100 << 100 << 150 << 90 << GestureKind::ZoomOut << 47.85 << 19.4 << 800;
    QTest::newRow("5 left level zooms out")
        << v << 100 << 100 << 95 << 100 << GestureKind::ZoomOut << 47.85 << 19.4 << 800;
    // Its rectangle's centre lies far past the south pole.
    QTest::newRow("release far outside the area")
        << v << 200 << 150 << 100000 << 2000000 << GestureKind::ZoomIn << -90.0 << 119.2 << 5242484;
    // Row -200000 lies 200 degrees north of the corner, at 248, and is held at 90.
    QTest::newRow("click above the area past the north pole")
        << v << 10 << -200000 << 10 << -200000 << GestureKind::Click << 90.0 << 19.02 << 400;
    MapView pastPole = v;
    pastPole.centreLat = 91;
    QTest::newRow("zoom out of a page centred past the pole")
        << pastPole << 100 << 100 << 50 << 60 << GestureKind::ZoomOut << 90.0 << 19.4 << 800;
    // Zooming out takes the page's centre and zoomOut, so the distance of the release has no
    // effect on the answer.
    QTest::newRow("release far outside to the left")
        << v << 200 << 150 << -1000000 << 150 << GestureKind::ZoomOut << 47.85 << 19.4 << 800;
    QTest::newRow("no view yet: click goes to 0,0 and keeps zoom 0")
        << zero << 10 << 10 << 12 << 12 << GestureKind::Click << 0.0 << 0.0 << 0;
    // The span is 0 degrees, which the minimum raises to 20. A click on the same view keeps zoom 0
    // instead.
    QTest::newRow("no view yet: a rectangle asks for zoom 20")
        << zero << 10 << 10 << 200 << 100 << GestureKind::ZoomIn << 0.0 << 0.0 << 20;
    // Naive 32-bit differences would wrap around here and see a click or the wrong direction.
    QTest::newRow("extreme pixels: full range to the right is a drag")
        << zero << INT32_MIN << 0 << INT32_MAX << 0 << GestureKind::ZoomIn << 0.0 << 0.0 << 20;
    // The true difference is -4294967295; in 32 bits it would wrap to 1 and pass for a click.
    QTest::newRow("extreme pixels: full range to the left zooms out")
        << zero << INT32_MAX << 0 << INT32_MIN << 0 << GestureKind::ZoomOut << 0.0 << 0.0 << 0;
    // The middle of the two extremes is -0.5, which goes to 0, towards the release corner. The
    // span is about 4295 degrees.
    QTest::newRow("extreme pixels: centre of the full range")
        << viewWithScales(1e-6, 1e-6) << INT32_MIN << INT32_MIN << INT32_MAX << INT32_MAX
        << GestureKind::ZoomIn << 0.0 << 0.0 << 11258993;
}

void TestNavigation::decideReleaseCases()
{
    QFETCH(MapView, view);
    QFETCH(int, downX);
    QFETCH(int, downY);
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(GestureKind, kind);
    QFETCH(double, lat);
    QFETCH(double, lon);
    QFETCH(int, zoom);

    GestureResult r{};
    QVERIFY_THROWS_NO_EXCEPTION(r = decideRelease(view, downX, downY, x, y));
    QCOMPARE(r.kind, kind);
    // QCOMPARE allows doubles a small relative difference, which decimals such as 47.896 need
    // because they have no exact binary form.
    QCOMPARE(r.centreLat, lat);
    QCOMPARE(r.centreLon, lon);
    QCOMPARE(r.zoomCurrent, zoom);
}

void TestNavigation::dragZoomMatchesViewZoom_data()
{
    QTest::addColumn<int>("zoom");
    QTest::newRow("100") << 100;
    QTest::newRow("2000") << 2000;
    QTest::newRow("50000") << 50000;
    QTest::newRow("300000") << 300000;
}

// A view of zoom z spans z / 2^20 degrees per column; dragging the whole 400-pixel
// width must ask for the zoom the view already has.
void TestNavigation::dragZoomMatchesViewZoom()
{
    QFETCH(int, zoom);
    const double perPixel = zoom / 1048576.0;
    MapView v;
    v.north = 47.9;
    v.west = 19.0;
    // Rows are shorter than columns, and the drag below covers 100 of them against 400 columns, so
    // the longitude span sets the zoom.
    v.scaleLat = -0.7 * perPixel;
    v.scaleLon = perPixel;
    v.zoomCurrent = zoom;

    GestureResult r{};
    QVERIFY_THROWS_NO_EXCEPTION(r = decideRelease(v, 0, 100, 400, 200));
    QCOMPARE(r.kind, GestureKind::ZoomIn);
    QCOMPARE(r.zoomCurrent, zoom);
    // The rectangle from (0, 100) to (400, 200) has its middle on pixel (200, 150).
    QCOMPARE(r.centreLat, v.pixelToLat(150));
    QCOMPARE(r.centreLon, v.pixelToLon(200));
}

void TestNavigation::arithmeticFailures_data()
{
    QTest::addColumn<MapView>("view");
    QTest::addColumn<int>("downX");
    QTest::addColumn<int>("x");
    QTest::addColumn<QString>("message");

    QTest::newRow("pixel to degrees overflows on a drag")
        << viewWithScales(0, 1e306) << 0 << 400 << "Floating point overflow";
    // Column 400 times 1e306 is 4e308, beyond the largest double of about 1.8e308.
    QTest::newRow("pixel to degrees overflows on a click")
        << viewWithScales(0, 1e306) << 400 << 400 << "Floating point overflow";
    // Ten columns are 1e306 degrees, which still fits; turning them into a zoom multiplies by
    // about 2621 and overflows.
    QTest::newRow("span over zoom unit overflows")
        << viewWithScales(0, 1e305) << 0 << 10 << "Floating point overflow";
    // Here the zoom comes to about 2.6e20. That is an ordinary double but exceeds the 64-bit limit
    // of about 9.2e18, so the error is a different one.
    QTest::newRow("zoom beyond the 64-bit range")
        << viewWithScales(0, 1e16) << 0 << 10 << "Invalid floating point operation";
}

void TestNavigation::arithmeticFailures()
{
    QFETCH(MapView, view);
    QFETCH(int, downX);
    QFETCH(int, x);
    QFETCH(QString, message);
    try {
        // Both rows are 0, so the horizontal movement alone decides between click and drag.
        decideRelease(view, downX, 0, x, 0);
        QFAIL("no arithmetic error raised");
    } catch (const MathError& e) {
        QCOMPARE(QString::fromUtf8(e.what()), message);
    }
}

void TestNavigation::normalizedBandCases_data()
{
    QTest::addColumn<int>("x1");
    QTest::addColumn<int>("y1");
    QTest::addColumn<int>("x2");
    QTest::addColumn<int>("y2");
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("right");
    QTest::addColumn<int>("bottom");
    // The first four rows are one rectangle dragged from each of its corners. The answer must not
    // depend on the direction: left is at most right, and top at most bottom.
    QTest::newRow("ordered") << 1 << 2 << 30 << 40 << 1 << 2 << 30 << 40;
    QTest::newRow("towards upper left") << 30 << 40 << 1 << 2 << 1 << 2 << 30 << 40;
    QTest::newRow("towards lower left") << 30 << 2 << 1 << 40 << 1 << 2 << 30 << 40;
    QTest::newRow("towards upper right") << 1 << 40 << 30 << 2 << 1 << 2 << 30 << 40;
    // A press without movement gives a rectangle of no width or height and is not widened.
    QTest::newRow("degenerate") << 5 << 5 << 5 << 5 << 5 << 5 << 5 << 5;
}

void TestNavigation::normalizedBandCases()
{
    QFETCH(int, x1);
    QFETCH(int, y1);
    QFETCH(int, x2);
    QFETCH(int, y2);
    QFETCH(int, left);
    QFETCH(int, top);
    QFETCH(int, right);
    QFETCH(int, bottom);
    const BandRect r = normalizedBand(x1, y1, x2, y2);
    QCOMPARE(r.left, left);
    QCOMPARE(r.top, top);
    QCOMPARE(r.right, right);
    QCOMPARE(r.bottom, bottom);
}

void TestNavigation::clampToAreaCases_data()
{
    QTest::addColumn<int>("v");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("clamped");
    QTest::newRow("inside") << 120 << 401 << 120;
    QTest::newRow("zero kept") << 0 << 401 << 0;
    // The upper bound is inclusive: 401 is kept for a size of 401, and 402 comes back as 401.
    QTest::newRow("size itself kept") << 401 << 401 << 401;
    QTest::newRow("beyond size") << 402 << 401 << 401;
    QTest::newRow("negative") << -1 << 297 << 0;
    QTest::newRow("int min") << INT32_MIN << 297 << 0;
    QTest::newRow("int max") << INT32_MAX << 297 << 297;
    // With size 0 the range holds the single value 0.
    QTest::newRow("empty area") << 50 << 0 << 0;
}

void TestNavigation::clampToAreaCases()
{
    QFETCH(int, v);
    QFETCH(int, size);
    QFETCH(int, clamped);
    QCOMPARE(clampToArea(v, size), clamped);
}

QTEST_APPLESS_MAIN(TestNavigation)
#include "test_navigation.moc"
