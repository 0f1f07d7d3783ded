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
