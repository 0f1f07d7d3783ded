#include "server_errors.h"
#include "topology.h"
#include "world_map.h"

#include <QTest>

namespace {

// Two boxes side by side sharing arc 1 (the line lon = 11); quantized with scale (0.5, 0.25), translate (10, 20).
const char* kTwoCountries = R"({
  "type": "Topology",
  "objects": {
    "countries": {"type": "GeometryCollection", "geometries": [
      {"type": "Polygon", "arcs": [[0, -2]], "properties": {"name": "West"}},
      {"type": "Polygon", "arcs": [[1, 2]], "properties": {"name": "East \u00e9"}},
      {"type": "LineString", "arcs": [0]}
    ]},
    "land": {"type": "GeometryCollection", "geometries": [
      {"type": "MultiPolygon", "arcs": [[[0, 2]]]}
    ]}
  },
  "arcs": [
    [[2, 0], [-2, 0], [0, 2], [2, 0]],
    [[2, 0], [0, 2]],
    [[2, 2], [2, 0], [0, -2], [-2, 0]]
  ],
  "transform": {"scale": [0.5, 0.25], "translate": [10, 20]}
})";

QString points(const GeoLine& line)
{
    QStringList parts;
    for (const GeoPoint& p : line)
        parts << QString("%1 %2").arg(p.lon).arg(p.lat);
    return parts.join(", ");
}

} // namespace

class TopologyTest : public QObject {
    Q_OBJECT

private slots:
    void decodesDeltasAndTransform()
    {
        const Topology t = parseTopology(kTwoCountries);
        QCOMPARE(t.arcs.size(), size_t{3});
        QCOMPARE(points(t.arcs[0]), QString("11 20, 10 20, 10 20.5, 11 20.5"));
        QCOMPARE(points(t.arcs[1]), QString("11 20, 11 20.5"));
        QCOMPARE(points(t.arcs[2]), QString("11 20.5, 12 20.5, 12 20, 11 20"));
    }

    void keepsPolygonsWithNames()
    {
        const Topology t = parseTopology(kTwoCountries);
        const auto& countries = t.objects.at("countries");
        QCOMPARE(countries.size(), size_t{2}); // the line string is not an area
        QCOMPARE(countries[0].name, std::string("West"));
        QCOMPARE(countries[1].name, std::string("East \xC3\xA9"));
        QCOMPARE(countries[1].polygons.at(0).at(0), (ArcRing{1, 2}));
    }

    // Lines are kept apart from areas, under the same object name.
    void keepsLinesApart()
    {
        const Topology t = parseTopology(R"({"type": "Topology", "arcs": [[[0, 0], [1, 1]], [[1, 1], [2, 0]]],
            "objects": {"rivers": {"type": "GeometryCollection", "geometries": [
              {"type": "LineString", "arcs": [0, 1]},
              {"type": "MultiLineString", "arcs": [[-2], [0]]},
              {"type": "Point", "coordinates": [0, 0]}]}}})");
        QVERIFY(t.objects.at("rivers").empty());
        const auto& rivers = t.lineObjects.at("rivers");
        QCOMPARE(rivers.size(), size_t{2});
        QCOMPARE(rivers[0].lines, (std::vector<ArcRing>{{0, 1}}));
        QCOMPARE(rivers[1].lines, (std::vector<ArcRing>{{~1}, {0}}));
        QCOMPARE(points(ringPoints(t.arcs, rivers[0].lines[0])), QString("0 0, 1 1, 2 0"));
    }

    void joinsRingsWithReversedArcs_data()
    {
        QTest::addColumn<QList<int>>("ring");
        QTest::addColumn<QString>("points");
        QTest::newRow("then reversed") << QList<int>{0, -2} << "11 20, 10 20, 10 20.5, 11 20.5, 11 20";
        QTest::newRow("forwards") << QList<int>{1, 2} << "11 20, 11 20.5, 12 20.5, 12 20, 11 20";
        QTest::newRow("whole reversed") << QList<int>{~2} << "11 20, 12 20, 12 20.5, 11 20.5";
    }

    void joinsRingsWithReversedArcs()
    {
        QFETCH(QList<int>, ring);
        const Topology t = parseTopology(kTwoCountries);
        QTEST(points(ringPoints(t.arcs, ArcRing(ring.begin(), ring.end()))), "points");
    }

    void refusesBrokenInput_data()
    {
        QTest::addColumn<QString>("json");
        QTest::newRow("not json") << "{\"type\": \"Topology\", ";
        QTest::newRow("not a topology") << R"({"type": "FeatureCollection", "arcs": []})";
        QTest::newRow("missing arc") << R"({"type": "Topology", "arcs": [[[0,0],[1,1]]],
            "objects": {"x": {"type": "Polygon", "arcs": [[5]]}}})";
        QTest::newRow("line with a missing arc") << R"({"type": "Topology", "arcs": [[[0,0],[1,1]]],
            "objects": {"x": {"type": "MultiLineString", "arcs": [[0], [-3]]}}})";
        QTest::newRow("trailing text") << R"({"type": "Topology"} x)";
        QTest::newRow("deep nesting") << QString("{\"type\": \"Topology\", \"x\": ") + QString(200, '[');
    }

    void refusesBrokenInput()
    {
        QFETCH(QString, json);
        const std::string text = json.toStdString();
        QVERIFY_THROWS_EXCEPTION(MapDataError, parseTopology(text));
    }

    void bordersAreArcsTwoCountriesShare()
    {
        const WorldMap map = WorldMap::build(parseTopology(kTwoCountries));
        const DetailLevel& level = map.forScale(1e-6);
        QCOMPARE(level.tolerance, 0.0);
        QCOMPARE(level.borders.size(), size_t{1});
        QCOMPARE(points(level.borders[0].points), QString("11 20, 11 20.5"));
        QCOMPARE(level.coast.size(), size_t{2});
        QCOMPARE(level.land.size(), size_t{1});
    }

    void needsLandAndCountries()
    {
        QVERIFY_THROWS_EXCEPTION(MapDataError, WorldMap::build(parseTopology(R"({"type": "Topology", "arcs": [],
            "objects": {"land": {"type": "GeometryCollection", "geometries": []}}})")));
    }

    void coarserLevelsForSmallerScales()
    {
        const WorldMap map = WorldMap::build(parseTopology(kTwoCountries));
        double previous = -1;
        for (const double degreesPerPixel : {1e-6, 0.005, 0.02, 0.1, 0.4, 5.0}) {
            const double tolerance = map.forScale(degreesPerPixel).tolerance;
            QVERIFY(tolerance >= previous);
            QVERIFY(tolerance <= degreesPerPixel * 0.75);
            previous = tolerance;
        }
        QVERIFY(previous > 0);
    }
};

QTEST_GUILESS_MAIN(TopologyTest)
#include "test_topology.moc"
