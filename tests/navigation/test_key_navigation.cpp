#include "errors.h"
#include "gesture.h"
#include "key_navigation.h"
#include "map_view.h"

#include <QtTest>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

Q_DECLARE_METATYPE(MapView)
Q_DECLARE_METATYPE(GestureKind)
Q_DECLARE_METATYPE(KeyStep)

namespace {

// The largest zoom the service draws: the map area spans the whole world.
constexpr int32_t kWorldZoom = 943719;

// Binary fractions only, so every expected position below is exact: 1/1024 degree per column,
// 1/2048 per row, centre pixel (200, 150) at 47.9267578125 N 19.1953125 E.
MapView exactView()
{
    MapView v;
    v.north = 48;
    v.west = 19;
    v.scaleLat = -1.0 / 2048;
    v.scaleLon = 1.0 / 1024;
    v.centreLat = 47.9267578125;
    v.centreLon = 19.1953125;
    v.zoomCurrent = 1024;
    v.zoomOut = 2048;
    return v;
}

// A view as the service publishes it: zoom / 2^20 degrees per column, rows shortened by the
// cosine of the latitude, the centre on pixel (200, 150), ZoomOut twice the zoom up to the
// largest.
MapView serviceView(double lat, double lon, int32_t zoom)
{
    MapView v;
    v.centreLat = lat;
    v.centreLon = lon;
    v.zoomCurrent = zoom;
    v.zoomOut = std::min(zoom * 2, kWorldZoom);
    v.scaleLon = zoom / 1048576.0;
    v.scaleLat = -v.scaleLon * std::cos(lat * std::numbers::pi / 180.0);
    v.west = lon - 200 * v.scaleLon;
    v.north = lat - 150 * v.scaleLat;
    return v;
}

MapView viewWithScales(double scaleLat, double scaleLong)
{
    MapView v;
    v.scaleLat = scaleLat;
    v.scaleLon = scaleLong;
    v.zoomOut = 800;
    return v;
}

QString exact(double x)
{
    return QString::number(x, 'g', 17);
}

} // namespace

class TestKeyNavigation : public QObject {
    Q_OBJECT

private slots:
    void keySteps_data();
    void keySteps();
    void arithmeticFailures_data();
    void arithmeticFailures();
};

void TestKeyNavigation::keySteps_data()
{
    QTest::addColumn<MapView>("view");
    QTest::addColumn<KeyStep>("step");
    QTest::addColumn<GestureKind>("kind");
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lon");
    QTest::addColumn<int>("zoom");

    const MapView e = exactView();
    QTest::newRow("exact: left a quarter of 400 columns")
        << e << KeyStep::PanLeft << GestureKind::Click << 47.9267578125 << 19.09765625 << 1024;
    QTest::newRow("exact: right") << e << KeyStep::PanRight << GestureKind::Click << 47.9267578125
                                  << 19.29296875 << 1024;
    QTest::newRow("exact: up a quarter of 300 rows")
        << e << KeyStep::PanUp << GestureKind::Click << 47.96337890625 << 19.1953125 << 1024;
    QTest::newRow("exact: down") << e << KeyStep::PanDown << GestureKind::Click << 47.89013671875
                                 << 19.1953125 << 1024;
    QTest::newRow("exact: in halves the zoom around the centre pixel")
        << e << KeyStep::ZoomIn << GestureKind::ZoomIn << 47.9267578125 << 19.1953125 << 512;
    QTest::newRow("exact: out takes ZoomOut")
        << e << KeyStep::ZoomOut << GestureKind::zoomOut << 47.9267578125 << 19.1953125 << 2048;

    // Pans land where a click on that pixel would; zoom in on the centre pixel, as the drag does.
    struct ServiceCase {
        const char* name;
        MapView view;
        int zoomIn;
    };
    const ServiceCase cases[] = {
        {"start view", serviceView(47.62, 19.85, 5000), 2500},
        // The span unit is a hair wider than the service's 400 columns per 2^20 degrees, so
        // half an odd zoom lies just below the half and rounds down, not to even.
        {"odd zoom rounding down to even", serviceView(47.62, 19.85, 5001), 2500},
        {"odd zoom rounding down to odd", serviceView(47.62, 19.85, 5003), 2501},
        {"world at the largest zoom", serviceView(0, 0, kWorldZoom), 471859},
        {"world off the equator", serviceView(-60, 179.5, kWorldZoom), 471859},
        {"smallest zoom stays at the minimum", serviceView(47.62, 19.85, 20), 20},
        {"half of 41 is below the minimum", serviceView(-33.9, -151.2, 41), 20},
        {"half of 42 is just above it", serviceView(-33.9, -151.2, 42), 21},
    };
    for (const ServiceCase& c : cases) {
        const MapView& v = c.view;
        const int z = v.zoomCurrent;
        QTest::addRow("%s: left", c.name) << v << KeyStep::PanLeft << GestureKind::Click
                                          << v.pixelToLat(150) << v.pixelToLon(100) << z;
        QTest::addRow("%s: right", c.name) << v << KeyStep::PanRight << GestureKind::Click
                                           << v.pixelToLat(150) << v.pixelToLon(300) << z;
        QTest::addRow("%s: up", c.name) << v << KeyStep::PanUp << GestureKind::Click
                                        << v.pixelToLat(75) << v.pixelToLon(200) << z;
        QTest::addRow("%s: down", c.name) << v << KeyStep::PanDown << GestureKind::Click
                                          << v.pixelToLat(225) << v.pixelToLon(200) << z;
        QTest::addRow("%s: in", c.name) << v << KeyStep::ZoomIn << GestureKind::ZoomIn
                                        << v.pixelToLat(150) << v.pixelToLon(200) << c.zoomIn;
        QTest::addRow("%s: out", c.name) << v << KeyStep::ZoomOut << GestureKind::zoomOut
                                         << v.centreLat << v.centreLon << v.zoomOut;
    }
    QTest::newRow("largest zoom: out asks for the same zoom")
        << serviceView(0, 0, kWorldZoom) << KeyStep::ZoomOut << GestureKind::zoomOut << 0.0 << 0.0
        << kWorldZoom;

    const MapView none;
    QTest::newRow("no view yet: an arrow goes to 0,0 with zoom 0")
        << none << KeyStep::PanLeft << GestureKind::Click << 0.0 << 0.0 << 0;
    QTest::newRow("no view yet: in asks for the minimum")
        << none << KeyStep::ZoomIn << GestureKind::ZoomIn << 0.0 << 0.0 << 20;
    QTest::newRow("no view yet: out asks for zoom 0")
        << none << KeyStep::ZoomOut << GestureKind::zoomOut << 0.0 << 0.0 << 0;
    QTest::newRow("overflowing scales: out needs no arithmetic")
        << viewWithScales(-1e306, 1e306) << KeyStep::ZoomOut << GestureKind::zoomOut << 0.0 << 0.0
        << 800;
}

void TestKeyNavigation::keySteps()
{
    QFETCH(MapView, view);
    QFETCH(KeyStep, step);
    QFETCH(GestureKind, kind);
    QFETCH(double, lat);
    QFETCH(double, lon);
    QFETCH(int, zoom);

    const GestureResult r = decideKeyStep(view, step);
    QCOMPARE(r.kind, kind);
    // Exactly, not within a tolerance: the draw address must be the one the pointer makes.
    QCOMPARE(exact(r.centreLat), exact(lat));
    QCOMPARE(exact(r.centreLon), exact(lon));
    QCOMPARE(r.zoomCurrent, zoom);
}

void TestKeyNavigation::arithmeticFailures_data()
{
    QTest::addColumn<MapView>("view");
    QTest::addColumn<KeyStep>("step");
    QTest::addColumn<QList<int>>("pointer");
    QTest::addColumn<QString>("message");

    const QList<int> clickRight{300, 150, 300, 150};
    const QList<int> clickDown{200, 225, 200, 225};
    const QList<int> dragIn{100, 75, 300, 225};
    QTest::newRow("right: pixel to longitude overflows")
        << viewWithScales(0, 1e306) << KeyStep::PanRight << clickRight << "Floating point overflow";
    QTest::newRow("down: pixel to latitude overflows")
        << viewWithScales(-1e306, 0) << KeyStep::PanDown << clickDown << "Floating point overflow";
    QTest::newRow("in: a box corner overflows")
        << viewWithScales(0, 1e306) << KeyStep::ZoomIn << dragIn << "Floating point overflow";
    QTest::newRow("in: span over zoom unit overflows")
        << viewWithScales(0, 1e305) << KeyStep::ZoomIn << dragIn << "Floating point overflow";
    QTest::newRow("in: zoom beyond the 64-bit range")
        << viewWithScales(0, 1e16) << KeyStep::ZoomIn << dragIn
        << "Invalid floating point operation";
}

// The key fails exactly as the click or drag a user would make on the same view.
void TestKeyNavigation::arithmeticFailures()
{
    QFETCH(MapView, view);
    QFETCH(KeyStep, step);
    QFETCH(QList<int>, pointer);
    QFETCH(QString, message);

    QString pointerMessage;
    try {
        decideRelease(view, pointer[0], pointer[1], pointer[2], pointer[3]);
        QFAIL("the pointer gesture raised no arithmetic error");
    } catch (const MathError& e) {
        pointerMessage = QString::fromUtf8(e.what());
    }
    QCOMPARE(pointerMessage, message);

    try {
        decideKeyStep(view, step);
        QFAIL("the key raised no arithmetic error");
    } catch (const MathError& e) {
        QCOMPARE(QString::fromUtf8(e.what()), message);
    }
}

QTEST_APPLESS_MAIN(TestKeyNavigation)
#include "test_key_navigation.moc"
