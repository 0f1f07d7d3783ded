#include "server_errors.h"
#include "topology.h"
#include "water.h"

#include <QTest>

#include <string>

namespace {

// A lake of 2 x 1 degrees with an island, a pond of 0.05 degrees, a river of two lines
// (one of 100 points along the equator, 4.95 degrees, and one of 1 degree) and a brook of 0.01.
std::string fixture()
{
    std::string river;
    for (int i = 0; i < 100; ++i)
        river += (i ? ", [" : "[") + std::to_string(i * 0.05) + ", 0]";
    return R"({"type": "Topology", "arcs": [
        [[10, 40], [12, 40], [12, 41], [10, 41], [10, 40]],
        [[10.5, 40.25], [10.5, 40.75], [11, 40.75], [11, 40.25], [10.5, 40.25]],
        [[20, 40], [20.05, 40], [20.05, 40.05], [20, 40.05], [20, 40]],
        [)" + river + R"(],
        [[5, 1], [6, 1]],
        [[30, 0], [30.01, 0]]],
      "objects": {
        "lakes": {"type": "GeometryCollection", "geometries": [
          {"type": "Polygon", "arcs": [[2]]},
          {"type": "Polygon", "arcs": [[0], [1]]}]},
        "rivers": {"type": "GeometryCollection", "geometries": [
          {"type": "LineString", "arcs": [5]},
          {"type": "MultiLineString", "arcs": [[3], [4]]}]}}})";
}

constexpr double kRiverLength = 4.95 + 1;

} // namespace

class WaterTest : public QObject {
    Q_OBJECT

private slots:
    // At the finest level every lake is kept and every river that shows at some
    // scale (the brook never does), largest first, each piece carrying the size of
    // its whole lake or river; an island goes with its lake.
    void finestLevelKeepsAllLargestFirst()
    {
        const Water water = Water::build(parseTopology(fixture()));
        const WaterLevel& level = water.levels().front();
        QCOMPARE(level.tolerance, 0.0);
        QCOMPARE(level.lakes.size(), size_t{3});
        QCOMPARE(level.lakes[0].extent, 2.0);
        QCOMPARE(level.lakes[1].extent, 2.0);
        QCOMPARE(level.lakes[1].points.front(), (GeoPoint{10.5, 40.25}));
        QCOMPARE(level.lakes[1].box.west, 10.5);
        QCOMPARE(level.lakes[1].box.north, 40.75);
        QVERIFY(qAbs(level.lakes[2].extent - 0.05) < 1e-12);

        // 100 points make two runs sharing a point, then the second line.
        QCOMPARE(level.rivers.size(), size_t{3});
        for (int i = 0; i < 3; ++i)
            QVERIFY(qAbs(level.rivers[i].extent - kRiverLength) < 1e-9);
        QCOMPARE(level.rivers[0].points.size(), size_t{64});
        QCOMPARE(level.rivers[1].points.size(), size_t{37});
        QCOMPARE(level.rivers[1].points.front(), level.rivers[0].points.back());
        QCOMPARE(level.rivers[1].box.east, 4.95);
        QCOMPARE(level.rivers[2].points, (GeoLine{{5, 1}, {6, 1}}));
    }

    // A level leaves out what no view it serves would draw: at world scale the pond
    // and every river.
    void coarsestLevelKeepsOnlyWhatShows()
    {
        const Water water = Water::build(parseTopology(fixture()));
        const WaterLevel& level = water.forScale(1.0);
        QCOMPARE(&level, &water.levels().back());
        QCOMPARE(level.lakes.size(), size_t{2});
        QCOMPARE(level.lakes[0].extent, 2.0);
        QVERIFY(level.rivers.empty());
        QCOMPARE(&water.forScale(1e-6), &water.levels().front());
    }

    void whatShowsAtWhichScale_data()
    {
        QTest::addColumn<bool>("lake");
        QTest::addColumn<double>("extent");
        QTest::addColumn<double>("degreesPerPixel");
        QTest::addColumn<bool>("shows");
        constexpr double world = 0.9, continent = 0.095, country = 0.0048, region = 0.00095, city = 0.00019;
        QTest::newRow("great lake, world") << true << 8.0 << world << true;
        QTest::newRow("Balaton, world") << true << 0.9 << world << false;
        QTest::newRow("Balaton, continent") << true << 0.9 << continent << true;
        QTest::newRow("pond, country") << true << 0.005 << country << false;
        QTest::newRow("pond, city") << true << 0.005 << city << true;
        QTest::newRow("long river, world") << false << 60.0 << world << false;
        QTest::newRow("long river, continent") << false << 18.0 << continent << true;
        QTest::newRow("short river, continent") << false << 1.0 << continent << false;
        QTest::newRow("short river, country") << false << 1.0 << country << true;
        QTest::newRow("short river, region") << false << 1.0 << region << false;
        QTest::newRow("long river, city") << false << 18.0 << city << false;
    }

    void whatShowsAtWhichScale()
    {
        QFETCH(bool, lake);
        QFETCH(double, extent);
        QFETCH(double, degreesPerPixel);
        QTEST(lake ? lakeShows(extent, degreesPerPixel) : riverShows(extent, degreesPerPixel), "shows");
    }

    void missingLayerIsNamed_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no lakes") << R"({"type": "Topology", "arcs": [[[0, 0], [1, 1]]], "objects": {
            "rivers": {"type": "LineString", "arcs": [0]}}})"
                                  << "topology has no object \"lakes\"";
        QTest::newRow("rivers as areas") << R"({"type": "Topology", "arcs": [[[0, 0], [1, 0], [0, 1], [0, 0]]],
            "objects": {"lakes": {"type": "Polygon", "arcs": [[0]]},
                        "rivers": {"type": "Polygon", "arcs": [[0]]}}})"
                                         << "topology has no line object \"rivers\"";
    }

    void missingLayerIsNamed()
    {
        QFETCH(QString, json);
        QFETCH(QString, reason);
        try {
            Water::build(parseTopology(json.toStdString()));
            QFAIL("no error");
        } catch (const MapDataError& e) {
            QCOMPARE(QString::fromUtf8(e.what()), reason);
        }
    }
};

QTEST_GUILESS_MAIN(WaterTest)
#include "test_water.moc"
