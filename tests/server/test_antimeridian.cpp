#include "antimeridian.h"

#include <QTest>

Q_DECLARE_METATYPE(GeoLine)

namespace {

// Even-odd: is the spot inside an odd number of the rings?
bool filled(const std::vector<GeoLine>& rings, double lon, double lat)
{
    bool in = false;
    for (const GeoLine& r : rings)
        for (size_t i = 0, j = r.size() - 1; i < r.size(); j = i++) {
            const GeoPoint& a = r[i];
            const GeoPoint& b = r[j];
            if ((a.lat > lat) != (b.lat > lat) &&
                lon < a.lon + (lat - a.lat) / (b.lat - a.lat) * (b.lon - a.lon))
                in = !in;
        }
    return in;
}

// Shaped as the data has it: a land mass east of 170°E whose cut edge is
// written at -180° instead of 180°.
GeoLine cutWrittenAtTheFarSide()
{
    return {{170, 60},  {179.5, 60}, {179.8, 65}, {-180, 65},
            {-180, 69}, {179.7, 69}, {170, 70},   {170, 60}};
}

// Straddling the cut: a small island from 179.5°E to 179.5°W.
GeoLine straddling()
{
    return {{179.5, -16}, {-179.5, -16}, {-179.5, -17}, {179.5, -17}, {179.5, -16}};
}

// Round the south pole: the coast once round, ending where it began, half a turn on.
GeoLine roundThePole()
{
    return {{-180, -70}, {-90, -75}, {0, -70}, {90, -75}, {179.9, -70}, {-180, -70}};
}

} // namespace

class AntimeridianTest : public QObject {
    Q_OBJECT

private slots:
    void ringsFillOnlyTheirOwnSide_data()
    {
        QTest::addColumn<GeoLine>("ring");
        QTest::addColumn<double>("lon");
        QTest::addColumn<double>("lat");
        QTest::addColumn<bool>("land");
        const GeoLine cut = cutWrittenAtTheFarSide();
        QTest::newRow("cut at the far side: inside") << cut << 175.0 << 66.0 << true;
        QTest::newRow("cut at the far side: band across the world") << cut << 0.0 << 67.0 << false;
        QTest::newRow("cut at the far side: just west of the cut")
            << cut << -179.0 << 67.0 << false;
        const GeoLine island = straddling();
        QTest::newRow("straddling: east half") << island << 179.8 << -16.5 << true;
        QTest::newRow("straddling: west half") << island << -179.8 << -16.5 << true;
        QTest::newRow("straddling: the rest of the band") << island << 0.0 << -16.5 << false;
        const GeoLine pole = roundThePole();
        QTest::newRow("round the pole: near the pole") << pole << 45.0 << -89.0 << true;
        QTest::newRow("round the pole: inland") << pole << -120.0 << -80.0 << true;
        QTest::newRow("round the pole: off the coast") << pole << 0.0 << -65.0 << false;
    }

    void ringsFillOnlyTheirOwnSide()
    {
        QFETCH(GeoLine, ring);
        QFETCH(double, lon);
        QFETCH(double, lat);
        const std::vector<GeoLine> pieces = splitRingAtAntimeridian(ring);
        QVERIFY(!pieces.empty());
        for (const GeoLine& piece : pieces)
            for (const GeoPoint& p : piece)
                QVERIFY(p.lon >= -180 && p.lon <= 180 && p.lat >= -90 && p.lat <= 90);
        QTEST(filled(pieces, lon, lat), "land");
    }

    void linesBreakAtTheCut()
    {
        // The stretch along the cut is no coast, and the step across it no line at all.
        const std::vector<GeoLine> runs = splitLineAtAntimeridian(cutWrittenAtTheFarSide());
        QCOMPARE(runs.size(), size_t{2});
        QCOMPARE(runs[0].back().lon, 179.8);
        QCOMPARE(runs[1].front().lon, 179.7);
        for (const GeoLine& run : runs)
            for (size_t i = 1; i < run.size(); ++i)
                QVERIFY(std::abs(run[i].lon - run[i - 1].lon) <= 180);
        const GeoLine plain{{10, 10}, {20, 20}, {30, 10}};
        QCOMPARE(splitLineAtAntimeridian(plain), std::vector<GeoLine>{plain});
    }
};

QTEST_GUILESS_MAIN(AntimeridianTest)
#include "test_antimeridian.moc"
