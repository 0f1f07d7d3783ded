/*
 * Checks three operations on longitude and latitude points: cutting a ring to a box, splitting
 * polygons into tiles with few points, and thinning a line within a tolerance. For the first two,
 * area() is the measure: ground that is lost or counted twice changes the sum. The test shapes are
 * a comb, whose concave outline falls into pieces when cut, and circles with many points. Their
 * rings are open, the last point not repeating the first.
 */
#include "line_simplify.h"
#include "polygon_tiles.h"

#include <QTest>

#include <cmath>
#include <numbers>

namespace {

// Shoelace formula in square degrees: the cross products of all edges are summed and halved. The
// index wraps round to add the closing edge, and the absolute value makes the winding direction
// irrelevant. An empty ring gives 0.
double area(const GeoLine& ring)
{
    double twice = 0;
    for (size_t i = 0; i < ring.size(); ++i) {
        const GeoPoint& a = ring[i];
        const GeoPoint& b = ring[(i + 1) % ring.size()];
        twice += a.lon * b.lat - b.lon * a.lat;
    }
    return std::fabs(twice) / 2;
}

// A comb: concave, with teeth reaching across many tile edges; area 20.
GeoLine comb()
{
    GeoLine ring{{0, 0}, {10, 0}, {10, 1}};
    // Runs from right to left because the outline has just come up the right side; counting
    // upwards would make it cross itself. Tooth 1 spans 2.5 to 3.5, which leaves a gap from 1.5 to
    // 2.5 before it.
    for (int tooth = 4; tooth >= 0; --tooth) {
        const double x = tooth * 2;
        ring.push_back({x + 1.5, 1});
        ring.push_back({x + 1.5, 3});
        ring.push_back({x + 0.5, 3});
        ring.push_back({x + 0.5, 1});
    }
    ring.push_back({0, 1});
    return ring;
}

// Many points on a circle, so tiling must split.
GeoLine circle(double cx, double cy, double r, int n)
{
    GeoLine ring;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * std::numbers::pi * i / n;
        ring.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    return ring;
}

} // namespace

class PolygonTilesTest : public QObject {
    Q_OBJECT

private slots:
    void clipKeepsTheAreaInside_data()
    {
        QTest::addColumn<double>("west");
        QTest::addColumn<double>("south");
        QTest::addColumn<double>("east");
        QTest::addColumn<double>("north");
        QTest::addColumn<double>("area");
        QTest::newRow("all of it") << -1.0 << -1.0 << 11.0 << 4.0 << 20.0;
        QTest::newRow("base only") << -1.0 << -1.0 << 11.0 << 1.0 << 10.0;
        // Five teeth, 1 wide and 2 high, give 10. The result is a single ring, so the edges that
        // join the teeth must run along the cut, where they add no area.
        QTest::newRow("teeth only") << -1.0 << 1.0 << 11.0 << 4.0 << 10.0;
        // Tooth 1 starts at 2.5 and ends at height 3, so half of this unit square is filled.
        QTest::newRow("one tooth tip") << 2.0 << 2.0 << 3.0 << 3.0 << 0.5;
        QTest::newRow("gap between teeth") << 1.6 << 1.5 << 2.4 << 2.5 << 0.0;
        QTest::newRow("outside") << 20.0 << 20.0 << 30.0 << 30.0 << 0.0;
    }

    void clipKeepsTheAreaInside()
    {
        QFETCH(double, west);
        QFETCH(double, south);
        QFETCH(double, east);
        QFETCH(double, north);
        QFETCH(double, area);
        const GeoLine clipped = clipRing(comb(), GeoBox{west, south, east, north});
        // The fetched variable area hides the function of the same name, hence the leading colons.
        QVERIFY(std::fabs(::area(clipped) - area) < 1e-9);
        // No rounding slack here: cut points must not lie beyond the box edge even by the last
        // digit.
        for (const GeoPoint& p : clipped)
            QVERIFY(p.lon >= west && p.lon <= east && p.lat >= south && p.lat <= north);
    }

    void tilesCoverTheSameAreaWithoutOverlap_data()
    {
        QTest::addColumn<int>("maxPoints");
        QTest::newRow("coarse") << 1000;
        QTest::newRow("fine") << 40;
        QTest::newRow("tiny tiles") << 8;
    }

    void tilesCoverTheSameAreaWithoutOverlap()
    {
        QFETCH(int, maxPoints);
        const std::vector<GeoLine> rings{comb(), circle(-50, 40, 10, 500), circle(-50, 40, 3, 100)};
        const double expected = area(rings[0]) + area(rings[1]) + area(rings[2]);
        const GeoBox world{-180, -90, 180, 90};
        const auto tiles = tilePolygons(rings, world, static_cast<size_t>(maxPoints), 0.01);
        double total = 0;
        for (const PolygonTile& tile : tiles) {
            size_t points = 0;
            for (const GeoLine& ring : tile.rings) {
                total += area(ring);
                points += ring.size();
                QVERIFY(tile.box.contains(boxOf(ring)));
            }
            // A tile may exceed the point limit only once it is at most 0.01 degrees wide, the
            // bound given to tilePolygons above.
            QVERIFY(points <= static_cast<size_t>(maxPoints) || tile.box.east - tile.box.west <= 0.01);
            for (const PolygonTile& other : tiles)
                if (&other != &tile) {
                    // Width and height of the common part of two tiles. Neighbours sharing an edge
                    // give 0 in one of them and pass; only two positive values mean an overlap.
                    const double w = std::min(tile.box.east, other.box.east) - std::max(tile.box.west, other.box.west);
                    const double h = std::min(tile.box.north, other.box.north) - std::max(tile.box.south, other.box.south);
                    QVERIFY(w <= 0 || h <= 0);
                }
        }
        // The inner circle sits inside the outer one: even-odd filling makes it a hole, areas still add up ring by ring.
        QVERIFY(std::fabs(total - expected) < 1e-6 * expected);
        // The rings have 24, 500 and 100 points, 624 in all. A limit of 1000 leaves them in one
        // tile, while 40 and 8 force a split.
        QCOMPARE(tiles.size() > 1, maxPoints < 1000);
    }

    void simplifyKeepsEndsAndStaysWithinTolerance_data()
    {
        QTest::addColumn<double>("tolerance");
        QTest::addColumn<bool>("shrinks");
        QTest::newRow("none") << 0.0 << false;
        QTest::newRow("small") << 0.01 << true;
        QTest::newRow("large") << 1.0 << true;
    }

    void simplifyKeepsEndsAndStaysWithinTolerance()
    {
        QFETCH(double, tolerance);
        QFETCH(bool, shrinks);
        GeoLine line;
        for (int i = 0; i <= 200; ++i)
            line.push_back({i * 0.05, std::sin(i * 0.1)});
        const GeoLine simple = simplifyLine(line, tolerance);
        QCOMPARE(simple.front().lon, line.front().lon);
        QCOMPARE(simple.back().lon, line.back().lon);
        QCOMPARE(simple.size() < line.size(), shrinks);
        // Every dropped point lies within tolerance of the kept segment spanning it.
        size_t k = 0;
        for (const GeoPoint& p : line) {
            // Longitudes rise along both lines, so k only moves forward. A point that was itself
            // kept ends the segment before it, where t is 1.
            while (k + 1 < simple.size() && simple[k + 1].lon < p.lon)
                ++k;
            if (k + 1 == simple.size())
                break;
            const GeoPoint& a = simple[k];
            const GeoPoint& b = simple[k + 1];
            const double t = (p.lon - a.lon) / (b.lon - a.lon);
            const double onLine = a.lat + t * (b.lat - a.lat);
            // The tolerance is measured at right angles to the segment, but the gap here is
            // vertical, so it is scaled by the slope. On a segment of slope 1, a tolerance of 0.01
            // allows a gap of about 0.0141.
            QVERIFY(std::fabs(onLine - p.lat) <= tolerance * std::hypot(1.0, (b.lat - a.lat) / (b.lon - a.lon)) + 1e-12);
        }
    }
};

QTEST_GUILESS_MAIN(PolygonTilesTest)
#include "test_polygon_tiles.moc"
