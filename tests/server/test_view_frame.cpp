#include "number_text.h"
#include "view_frame.h"

#include <QTest>

#include <cmath>
#include <numbers>

class ViewFrameTest : public QObject {
    Q_OBJECT

private slots:
    void clampsAndWraps_data()
    {
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lon");
        QTest::addColumn<int>("zoom");
        QTest::addColumn<double>("expectLat");
        QTest::addColumn<double>("expectLong");
        QTest::addColumn<int>("expectZoom");
        QTest::addColumn<int>("expectZoomOut");

        QTest::newRow("inside") << 47.62 << 19.85 << 5000 << 47.62 << 19.85 << 5000 << 10000;
        QTest::newRow("north of the limit") << 89.0 << 0.0 << 5000 << 85.0 << 0.0 << 5000 << 10000;
        QTest::newRow("south of the limit") << -90.0 << 0.0 << 5000 << -85.0 << 0.0 << 5000 << 10000;
        QTest::newRow("east of the date line") << 0.0 << 190.0 << 5000 << 0.0 << -170.0 << 5000 << 10000;
        QTest::newRow("west of the date line") << 0.0 << -190.0 << 5000 << 0.0 << 170.0 << 5000 << 10000;
        QTest::newRow("exactly 180 wraps to -180") << 0.0 << 180.0 << 5000 << 0.0 << -180.0 << 5000 << 10000;
        QTest::newRow("zoom below range") << 0.0 << 0.0 << 1 << 0.0 << 0.0 << kMinZoom << 2 * kMinZoom;
        QTest::newRow("zoom above range") << 0.0 << 0.0 << 2000000 << 0.0 << 0.0 << kMaxZoom << kMaxZoom;
        QTest::newRow("zoom out capped") << 0.0 << 0.0 << 500000 << 0.0 << 0.0 << 500000 << kMaxZoom;
    }

    void clampsAndWraps()
    {
        QFETCH(double, lat);
        QFETCH(double, lon);
        QFETCH(int, zoom);
        QFETCH(double, expectLat);
        QFETCH(double, expectLong);
        QFETCH(int, expectZoom);
        QFETCH(int, expectZoomOut);
        const ViewFrame f = makeViewFrame(lat, lon, zoom, 400, 300);
        QCOMPARE(f.centreLat, expectLat);
        QCOMPARE(f.centreLon, expectLong);
        QCOMPARE(f.zoom, expectZoom);
        QCOMPARE(f.zoomOut, expectZoomOut);
    }

    // What the client reads back from the page text must be the very value drawn with.
    void numbersSurviveTheirText_data()
    {
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lon");
        QTest::addColumn<int>("zoom");
        QTest::newRow("default") << 47.62 << 19.85 << 5000;
        QTest::newRow("odd zoom, long digits") << 47.123456789012345 << -122.98765432109876 << 12345;
        QTest::newRow("street scale") << -33.8688 << 151.2093 << 20;
        QTest::newRow("world scale") << 60.0 << 179.9 << 400000;
    }

    void numbersSurviveTheirText()
    {
        QFETCH(double, lat);
        QFETCH(double, lon);
        QFETCH(int, zoom);
        const ViewFrame f = makeViewFrame(lat, lon, zoom, 400, 300);
        for (const double v : {f.centreLat, f.centreLon, f.west, f.north, f.scaleLat, f.scaleLong})
            QCOMPARE(parseDecimal(formatDecimal(v), std::nan("")), v);
    }

    // Wherever a whole-world view is centred, the world keeps its shape and
    // fills the picture: rows neither stretched as near a pole nor flattened
    // as at the equator, and only a few rows beyond the poles.
    void worldLooksLikeTheWorld_data()
    {
        QTest::addColumn<double>("lat");
        QTest::newRow("equator") << 0.0;
        QTest::newRow("60 north") << 60.0;
        QTest::newRow("70 south") << -70.0;
    }

    void worldLooksLikeTheWorld()
    {
        QFETCH(double, lat);
        constexpr double kFlattest = 0.6, kTallest = 0.8; // row height per degree of longitude
        constexpr double kMostBeyondPoles = 0.1;          // share of rows
        const ViewFrame f = makeViewFrame(lat, 30, kMaxZoom, 400, 300);
        const double ratio = f.scaleLat / -f.scaleLong;
        QVERIFY2(ratio >= kFlattest && ratio <= kTallest, qPrintable(QString::number(ratio)));
        int beyond = 0;
        for (int y = 0; y < f.height; ++y)
            beyond += std::fabs(f.YToLat(y + 0.5)) > 90;
        QVERIFY2(beyond <= kMostBeyondPoles * f.height, qPrintable(QString::number(beyond)));
        QVERIFY(f.YToLat(0.5) > 80 && f.YToLat(f.height - 0.5) < -80);
    }

    // A view asked for with the centre a page publishes is the same view, so
    // the picture matches the page that named it.
    void publishedCentreGivesTheSameView_data()
    {
        QTest::addColumn<double>("lat");
        QTest::addColumn<int>("zoom");
        QTest::addColumn<int>("height");
        QTest::newRow("city near the limit") << 89.0 << 20 << 300;
        QTest::newRow("continent in the Arctic") << 84.0 << 100000 << 300;
        QTest::newRow("wide view in the north") << 60.0 << 400000 << 300;
        QTest::newRow("wide view in the south") << -75.0 << 600000 << 300;
        QTest::newRow("world, tall picture") << 70.0 << kMaxZoom << 900;
        QTest::newRow("world, flat picture") << -40.0 << kMaxZoom << 100;
    }

    void publishedCentreGivesTheSameView()
    {
        QFETCH(double, lat);
        QFETCH(int, zoom);
        QFETCH(int, height);
        const ViewFrame f = makeViewFrame(lat, 10, zoom, 400, height);
        const ViewFrame again = makeViewFrame(f.centreLat, f.centreLon, f.zoom, f.width, f.height);
        QCOMPARE(again.centreLat, f.centreLat);
        QCOMPARE(again.scaleLat, f.scaleLat);
        QCOMPARE(again.north, f.north);
        // Moved off the pole only until the view's last row reaches it, or to
        // the equator when the world is shorter than the picture.
        const double edgeRow = f.centreLat - (lat > 0 ? 1 : -1) * (f.height / 2) * f.scaleLat;
        QVERIFY(std::fabs(f.centreLat) == std::min(std::fabs(lat), kMaxCentreLat) ||
                std::fabs(std::fabs(edgeRow) - 90) < 1e-9 || f.centreLat == 0);
    }

    void geometryFollowsZoomAndLatitude()
    {
        const ViewFrame f = makeViewFrame(60.0, 10.0, 4096, 400, 300);
        QCOMPARE(f.scaleLong, 4096.0 / 1048576.0);
        QVERIFY(std::fabs(f.scaleLat + f.scaleLong * std::cos(60.0 * std::numbers::pi / 180)) < 1e-15);
        QVERIFY(f.scaleLat < 0);
        // The centre pixel (200, 150) shows the centre, so a click there changes nothing.
        QVERIFY(std::fabs(f.west + 200 * f.scaleLong - f.centreLon) < 1e-12);
        QVERIFY(std::fabs(f.north + 150 * f.scaleLat - f.centreLat) < 1e-12);
        // Painter coordinates: pixel x's centre is at x + 0.5.
        QVERIFY(std::fabs(f.longToX(f.west + 37 * f.scaleLong) - 37.5) < 1e-9);
        QVERIFY(std::fabs(f.latToY(f.north + 211 * f.scaleLat) - 211.5) < 1e-9);
        QVERIFY(std::fabs(f.XToLong(f.longToX(12.34)) - 12.34) < 1e-12);
    }
};

QTEST_GUILESS_MAIN(ViewFrameTest)
#include "test_view_frame.moc"
