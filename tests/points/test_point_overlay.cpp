/*
 * Checks how the points of a PointTable become pixel markers and how a pixel leads back to a
 * point. The tests fill a table, let PointOverlay::layout turn latitude and longitude into marker
 * positions through a MapView, then read the outcome both as text from describe and through
 * pointAt. The shape of the area a marker answers for is tested separately through the static
 * hitsMarker and markerSpans, which must agree with each other. After a table change the overlay
 * is laid out again before its markers are compared.
 */
#include "map_view.h"
#include "point_overlay.h"
#include "point_table.h"

#include <QtTest>

#include <cstdint>

namespace {

// Expected pixels follow x = (lon - west) / scaleLon and y = (lat - north) / scaleLat, rounded.
// The latitude scale is negative because rows count downwards while latitude falls: 48.0 lies on
// row (48.0 - 48.1) / -0.001 = 100.
MapView northUpView()
{
    MapView v;
    v.north = 48.1;
    v.west = 19.6;
    v.scaleLat = -0.001;
    v.scaleLon = 0.002;
    return v;
}

// A view where one pixel is one degree, so a point's coordinates are its pixel.
MapView unitView()
{
    MapView v;
    v.scaleLat = 1;
    v.scaleLon = 1;
    return v;
}

// Writes each marker as id@x,y, with a trailing * when selected, in list order. One text
// comparison thus covers which points were placed, where, and in what order.
QString describe(const std::vector<Marker>& markers)
{
    QStringList out;
    for (const Marker& m : markers)
        out << QStringLiteral("%1@%2,%3%4").arg(m.id).arg(m.x).arg(m.y).arg(m.selected ? "*" : "");
    return out.join(' ');
}

} // namespace

class TestPointOverlay : public QObject {
    Q_OBJECT

private slots:
    void hitsMarkerCases_data();
    void hitsMarkerCases();
    void hitAreaShape();
    void markerSpansCoverTheHitArea();
    void layoutPlacesMarkers();
    void allZeroViewStacksEverythingAtOrigin();
    void overlapResolvesToLowerId();
    void pointAtOutsideEveryMarker();
    void unplaceablePointIsSkipped();
    void selectedFollowsSelection();
    void forgetCases();
    void layoutReflectsTableChanges();
    void markersAcrossTheDateLine_data();
    void markersAcrossTheDateLine();
};

void TestPointOverlay::hitsMarkerCases_data()
{
    QTest::addColumn<int>("cx");
    QTest::addColumn<int>("cy");
    QTest::addColumn<int>("px");
    QTest::addColumn<int>("py");
    QTest::addColumn<bool>("hit");

    // Offsets run from -5 to +4 around the given centre, so the middle of the area is at -0.5 and
    // the left and right edges differ. The expected hits fit (dx + 0.5)² + (dy + 0.5)² <= 25.
    QTest::newRow("centre") << 100 << 50 << 100 << 50 << true;
    QTest::newRow("left edge of the middle row") << 100 << 50 << 95 << 50 << true;
    QTest::newRow("right edge of the middle row") << 100 << 50 << 104 << 50 << true;
    QTest::newRow("top row inside") << 100 << 50 << 98 << 45 << true;
    QTest::newRow("top row outside") << 100 << 50 << 97 << 45 << false;
    QTest::newRow("bottom row inside") << 100 << 50 << 101 << 54 << true;
    QTest::newRow("bottom row outside") << 100 << 50 << 102 << 54 << false;
    // Offset (-4, -4) gives 12.25 + 12.25 = 24.5, a hit; the next row's (-5, -3) gives 20.25 +
    // 6.25 = 26.5, a miss.
    QTest::newRow("just inside the edge diagonally") << 100 << 50 << 96 << 46 << true;
    QTest::newRow("just outside the edge diagonally") << 100 << 50 << 95 << 47 << false;
    QTest::newRow("square corner x-5 y-5") << 100 << 50 << 95 << 45 << false;
    QTest::newRow("square corner x+4 y+4") << 100 << 50 << 104 << 54 << false;
    QTest::newRow("x+5 is beyond the square") << 100 << 50 << 105 << 50 << false;
    QTest::newRow("y+5 is beyond the square") << 100 << 50 << 100 << 55 << false;
    QTest::newRow("x-6") << 100 << 50 << 94 << 50 << false;
    QTest::newRow("negative positions") << -300 << -7 << -304 << -4 << true;
    QTest::newRow("near int max") << INT32_MAX << INT32_MAX << INT32_MAX << INT32_MAX << true;
    QTest::newRow("near int max, row below is beyond int")
        << INT32_MAX - 4 << INT32_MAX - 4 << INT32_MAX << INT32_MAX << false;
    QTest::newRow("near int min") << INT32_MIN << INT32_MIN << INT32_MIN << INT32_MIN << true;
    QTest::newRow("near int min, left edge")
        << INT32_MIN + 5 << INT32_MIN << INT32_MIN << INT32_MIN << true;
    // The difference of these two is 2^32 - 1, which becomes -1 in 32 bits and would count as a
    // hit. The distance therefore has to be formed in a wider type or guarded beforehand.
    QTest::newRow("no wrap from min to max") << INT32_MIN << 0 << INT32_MAX << 0 << false;
    QTest::newRow("no wrap from max to min") << INT32_MAX << 0 << INT32_MIN << 0 << false;
    QTest::newRow("far apart") << INT32_MIN << INT32_MIN << INT32_MAX << INT32_MAX << false;
}

void TestPointOverlay::hitsMarkerCases()
{
    QFETCH(int, cx);
    QFETCH(int, cy);
    QFETCH(int, px);
    QFETCH(int, py);
    QFETCH(bool, hit);
    QCOMPARE(PointOverlay::hitsMarker(cx, cy, px, py), hit);
}

// The circle inscribed in the 10x10 square: 80 pixels, symmetric about the square's middle.
void TestPointOverlay::hitAreaShape()
{
    int count = 0;
    // The scan goes beyond the square on all sides, so a stray hit outside it is caught as well.
    for (int dy = -8; dy <= 8; ++dy) {
        for (int dx = -8; dx <= 8; ++dx) {
            const bool hit = PointOverlay::hitsMarker(0, 0, dx, dy);
            if (hit) {
                ++count;
                QVERIFY(dx >= -5 && dx <= 4 && dy >= -5 && dy <= 4);
            }
            // Mirroring about -0.5 maps dx to -1 - dx, so -5 pairs with 4. Together with the swap
            // of dx and dy this checks that the shape is the same in all its quarters.
            QCOMPARE(PointOverlay::hitsMarker(0, 0, -1 - dx, dy), hit);
            QCOMPARE(PointOverlay::hitsMarker(0, 0, dx, -1 - dy), hit);
            QCOMPARE(PointOverlay::hitsMarker(0, 0, dy, dx), hit);
        }
    }
    // Rows -5 to -1 hold 4, 8, 8, 10 and 10 pixels, 40 in all, and the lower half mirrors them.
    QCOMPARE(count, 80);
}

void TestPointOverlay::markerSpansCoverTheHitArea()
{
    const std::vector<MarkerSpan> spans = PointOverlay::markerSpans();
    QCOMPARE(spans.size(), size_t{10});
    QCOMPARE(spans.front().dy, -5);
    QCOMPARE(spans.front().firstDx, -2);
    QCOMPARE(spans.front().lastDx, 1);
    for (const MarkerSpan& s : spans) {
        // Both ends of a span are inclusive: the first row, -2 to 1, is 4 pixels wide. What is
        // drawn from the spans must match what hitsMarker accepts.
        for (int dx = -7; dx <= 7; ++dx)
            QCOMPARE(PointOverlay::hitsMarker(0, 0, dx, s.dy), dx >= s.firstDx && dx <= s.lastDx);
    }
}

void TestPointOverlay::layoutPlacesMarkers()
{
    PointTable t;
    // Column (19.840025 - 19.6) / 0.002 = 120.01 gives 120, and row (47.995439 - 48.1) / -0.001 =
    // 104.56 gives 105, so positions are rounded, not cut off.
    t.addPoint(QStringLiteral("a"), QString(), 47.995439, 19.840025);
    t.addPoint(QStringLiteral("b"), QString(), 48.1, 19.6);
    t.addPoint(QStringLiteral("c"), QString(), 49.0, 18.0);
    PointOverlay o;
    o.layout(t, northUpView(), 0);
    QCOMPARE(describe(o.markers()), QStringLiteral("1@120,105 2@0,0 3@-800,-900"));
    QCOMPARE(o.pointAt(120, 105), 1);
    QCOMPARE(o.pointAt(0, 0), 2);
    QCOMPARE(o.pointAt(-800, -900), 3);
}

void TestPointOverlay::allZeroViewStacksEverythingAtOrigin()
{
    PointTable t;
    t.addPoint(QStringLiteral("a"), QString(), 47.9, 19.8);
    t.addPoint(QStringLiteral("b"), QString(), -33.0, 151.0);
    t.addPoint(QStringLiteral("c"), QString(), 0, 0);
    // Slot 1 is emptied so that the lowest id among the stacked markers is 2, not simply the first
    // slot.
    t.clearPoint(1);
    PointOverlay o;
    o.layout(t, MapView{}, 0);
    QCOMPARE(describe(o.markers()), QStringLiteral("2@0,0 3@0,0"));
    QCOMPARE(o.pointAt(0, 0), 2);
    // The left edge of the shared area still hits, while x = 5 is one pixel past its right edge.
    QCOMPARE(o.pointAt(-5, -1), 2);
    QCOMPARE(o.pointAt(5, 0), 0);
}

void TestPointOverlay::overlapResolvesToLowerId()
{
    PointTable t;
    // Latitude comes first, so this marker is at x = 104 and covers columns 99 to 108 on its
    // middle row; the second one covers 95 to 104. The lower id wins wherever both reach, even at
    // the exact centre of the other marker.
    t.addPoint(QStringLiteral("right"), QString(), 100, 104);
    t.addPoint(QStringLiteral("left"), QString(), 100, 100);
    PointOverlay o;
    o.layout(t, unitView(), 0);
    QCOMPARE(o.pointAt(101, 100), 1);
    QCOMPARE(o.pointAt(100, 100), 1);
    QCOMPARE(o.pointAt(98, 100), 2);
    QCOMPARE(o.pointAt(108, 100), 1);
}

void TestPointOverlay::pointAtOutsideEveryMarker()
{
    PointTable t;
    t.addPoint(QStringLiteral("a"), QString(), 10, 10);
    PointOverlay o;
    // Before the first layout there are no markers, and 0 stands for no point.
    QCOMPARE(o.pointAt(10, 10), 0);
    o.layout(t, unitView(), 0);
    QCOMPARE(o.pointAt(10, 10), 1);
    QCOMPARE(o.pointAt(200, 200), 0);
}

void TestPointOverlay::unplaceablePointIsSkipped()
{
    MapView v;
    v.scaleLat = 1e-10;
    v.scaleLon = 1;
    PointTable t;
    t.addPoint(QStringLiteral("fine"), QString(), 1e-9, 3);
    // 1e300 / 1e-10 exceeds the range of a double and becomes infinite; the next point gives 1e20,
    // too large for a 64-bit integer. Both are left out, yet the points after them keep their own
    // ids.
    t.addPoint(QStringLiteral("ratio overflows"), QString(), 1e300, 3);
    t.addPoint(QStringLiteral("beyond 64 bits"), QString(), 1e10, 3);
    // 0.3 degrees are 3000000000 pixels: only the low 32 bits remain, which is no error.
    t.addPoint(QStringLiteral("beyond 32 bits"), QString(), 0.3, 7);
    t.addPoint(QStringLiteral("after"), QString(), 2e-9, 9);
    PointOverlay o;
    o.layout(t, v, 0);
    QCOMPARE(describe(o.markers()), QStringLiteral("1@3,10 4@7,-1294967296 5@9,20"));
    QCOMPARE(o.pointAt(7, -1294967296), 4);
    QCOMPARE(o.pointAt(3, 10), 1);
    QCOMPARE(o.pointAt(9, 20), 5);

    MapView edge = unitView();
    // Here the subtraction itself overflows: -1.7e308 - 1.7e308 is below the lowest finite double.
    // The point at the edge has a difference of 0 and is still placed.
    edge.north = 1.7e308;
    PointTable far;
    far.addPoint(QStringLiteral("difference overflows"), QString(), -1.7e308, 0);
    far.addPoint(QStringLiteral("at the north edge"), QString(), 1.7e308, 0);
    o.layout(far, edge, 0);
    QCOMPARE(describe(o.markers()), QStringLiteral("2@0,0"));
    QCOMPARE(o.pointAt(0, 0), 2);
}

void TestPointOverlay::selectedFollowsSelection()
{
    PointTable t;
    for (int n = 0; n < 3; ++n)
        t.addPoint(QStringLiteral("p"), QString(), 10 * n, 10 * n);
    PointOverlay o;
    o.layout(t, unitView(), 2);
    QCOMPARE(describe(o.markers()), QStringLiteral("1@0,0 2@10,10* 3@20,20"));
    o.layout(t, unitView(), 0);
    QCOMPARE(describe(o.markers()), QStringLiteral("1@0,0 2@10,10 3@20,20"));
    // A selection that matches no point marks nothing, just like 0.
    o.layout(t, unitView(), 7);
    QCOMPARE(describe(o.markers()), QStringLiteral("1@0,0 2@10,10 3@20,20"));
}

void TestPointOverlay::forgetCases()
{
    PointTable t;
    for (int n = 0; n < 3; ++n)
        t.addPoint(QStringLiteral("p"), QString(), 0, 0);
    PointOverlay o;
    o.layout(t, unitView(), 0);
    // Removing the top candidate uncovers the next id at the same pixel; an id without a marker,
    // such as 9, changes nothing.
    o.forget(1);
    QCOMPARE(o.pointAt(0, 0), 2);
    o.forget(9);
    QCOMPARE(o.markers().size(), size_t{2});
    o.forgetAll();
    QCOMPARE(o.pointAt(0, 0), 0);
    QVERIFY(o.markers().empty());
}

void TestPointOverlay::layoutReflectsTableChanges()
{
    PointTable t;
    t.addPoint(QStringLiteral("a"), QString(), 0, 0);
    t.addPoint(QStringLiteral("b"), QString(), 50, 50);
    PointOverlay o;
    o.layout(t, unitView(), 0);
    t.clearPoint(1);
    // The new point takes the freed slot 1, so id 1 must now answer at the new position and no
    // longer at the old one.
    t.addPoint(QStringLiteral("c"), QString(), 30, 30);
    o.layout(t, unitView(), 0);
    QCOMPARE(describe(o.markers()), QStringLiteral("1@30,30 2@50,50"));
    QCOMPARE(o.pointAt(0, 0), 0);
    QCOMPARE(o.pointAt(30, 30), 1);
}

void TestPointOverlay::markersAcrossTheDateLine_data()
{
    QTest::addColumn<double>("west");
    QTest::addColumn<double>("lon");
    QTest::addColumn<int>("x");
    // 0.05 degrees per column: the map area spans 20 degrees of longitude.
    QTest::newRow("Fiji east of a view centred at -171.8") << -181.8 << 178.1 << -2;
    QTest::newRow("inside a view west of the line") << -181.8 << -175.0 << 136;
    // The plain difference is -348 degrees; a full turn added makes it 12, and 12 / 0.05 = 240.
    QTest::newRow("west of the line seen from the east") << 170.0 << -178.0 << 240;
    QTest::newRow("on the line") << 170.0 << 180.0 << 200;
    QTest::newRow("-180 seen from the east") << 170.0 << -180.0 << 200;
    // The difference of 359.8 degrees becomes -0.2, or column -4. The marker's right edge at +4
    // then still touches column 0, so the turn has to apply slightly outside the map too.
    QTest::newRow("within the marker's reach of the left edge") << -181.8 << 178.0 << -4;
    // Off the map either way: drawn where the longitude says, not a turn away.
    QTest::newRow("off the map, a turn would not bring it in") << -181.8 << 100.0 << 5636;
    // (150 - 170) / 0.05 = -400; a turn more would give column 6800, which is off the map as well,
    // so the longitude is used as it stands.
    QTest::newRow("off the map to the west") << 170.0 << 150.0 << -400;
}

void TestPointOverlay::markersAcrossTheDateLine()
{
    QFETCH(double, west);
    QFETCH(double, lon);
    QFETCH(int, x);

    MapView view;
    view.north = -7.7;
    view.west = west;
    view.scaleLat = -0.05;
    view.scaleLon = 0.05;
    PointTable table;
    table.addPoint("Suva", {}, -17.7, lon);
    PointOverlay overlay;
    overlay.layout(table, view, 0);
    QCOMPARE(describe(overlay.markers()), QStringLiteral("1@%1,200").arg(x));
    // The hit area goes with the marker.
    QCOMPARE(overlay.pointAt(x, 200), 1);
}

QTEST_APPLESS_MAIN(TestPointOverlay)
#include "test_point_overlay.moc"
