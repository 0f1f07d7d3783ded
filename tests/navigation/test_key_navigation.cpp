/*
 * Checks what decideKeyStep answers for the arrow and zoom keys: a gesture kind, a new centre and
 * a zoom. Views come either from hand-picked binary fractions with known results or from
 * serviceView, where the expected pan positions are computed by the view's own pixel conversions.
 * The other two tests chain two keys by building a new view from the first answer, and compare a
 * key's arithmetic failure with that of the matching decideRelease call. Centres are compared
 * digit for digit throughout.
 */
#include "errors.h"
#include "gesture.h"
#include "key_navigation.h"
#include "map_view.h"

#include <QtTest>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

// Qt needs these declarations to carry the types in test table columns. They stand at global scope
// because the macro specialises a Qt template.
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
    // 1024 / 2^20 is the 1/1024 degree per column set above, so zoom and scale agree.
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
    // The doubling is done in 64 bits because a row below passes 1,500,000,000, whose double does
    // not fit in 32. The minimum brings the result back into range before the cast.
    v.zoomOut = static_cast<int32_t>(std::min<int64_t>(int64_t{zoom} * 2, kWorldZoom));
    // At kWorldZoom this is just under 0.9 degrees, so 400 columns cover just under 360.
    v.scaleLon = zoom / 1048576.0;
    // Negative because row numbers grow downwards while latitude falls.
    v.scaleLat = -v.scaleLon * std::cos(lat * std::numbers::pi / 180.0);
    // West and north are worked back from the centre, so that pixel (200, 150) converts to lat and
    // lon again, apart from rounding in the last digits.
    v.west = lon - 200 * v.scaleLon;
    v.north = lat - 150 * v.scaleLat;
    return v;
}

MapView viewWithScales(double scaleLat, double scaleLong)
{
    MapView v;
    v.scaleLat = scaleLat;
    v.scaleLon = scaleLong;
    // The corner, centre and current zoom keep their defaults, so a pixel's position is just its
    // number times the scale.
    v.zoomOut = 800;
    return v;
}

QString exact(double x)
{
    // 17 significant digits tell any two different doubles apart. QCOMPARE on the doubles
    // themselves would accept a small relative difference.
    return QString::number(x, 'g', 17);
}

} // namespace

class TestKeyNavigation : public QObject {
    Q_OBJECT

private slots:
    void keySteps_data();
    void keySteps();
    void plusThenMinusComesBack_data();
    void plusThenMinusComesBack();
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
    // A pan aims at a pixel 100 columns or 75 rows from (200, 150) and is reported as a click.
    // Left is column 100: 19 + 100/1024 = 19.09765625. Up is row 75: 48 - 75/2048 =
    // 47.96337890625.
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
        << e << KeyStep::ZoomOut << GestureKind::ZoomOut << 47.9267578125 << 19.1953125 << 2048;

    // Pans land where a click on that pixel would; the zoom keys keep the page's centre.
    struct ServiceCase {
        const char* name;
        MapView view;
        int zoomIn;
    };
    // The last number is the zoom expected after zooming in: half, rounded down, but not under 20.
    // So 5003 gives 2501 and 42 gives 21, while 20 would give 10 and stays at 20.
    const ServiceCase cases[] = {
        {"start view", serviceView(47.62, 19.85, 5000), 2500},
        // Half an odd zoom is rounded down.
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
        // The latitude is taken from row 150 and not from centreLat: the two can differ in the
        // last digit, and the comparison is exact.
        QTest::addRow("%s: left", c.name) << v << KeyStep::PanLeft << GestureKind::Click
                                          << v.pixelToLat(150) << v.pixelToLon(100) << z;
        // Longitude is not wrapped or limited: from 179.5 at the world's zoom this row expects
        // about 269.5.
        QTest::addRow("%s: right", c.name) << v << KeyStep::PanRight << GestureKind::Click
                                           << v.pixelToLat(150) << v.pixelToLon(300) << z;
        QTest::addRow("%s: up", c.name) << v << KeyStep::PanUp << GestureKind::Click
                                        << v.pixelToLat(75) << v.pixelToLon(200) << z;
        // Down from 60 S at the world's zoom would pass the pole.
        QTest::addRow("%s: down", c.name)
            << v << KeyStep::PanDown << GestureKind::Click << std::max(v.pixelToLat(225), -90.0)
            << v.pixelToLon(200) << z;
        QTest::addRow("%s: in", c.name) << v << KeyStep::ZoomIn << GestureKind::ZoomIn
                                        << v.centreLat << v.centreLon << c.zoomIn;
        QTest::addRow("%s: out", c.name) << v << KeyStep::ZoomOut << GestureKind::ZoomOut
                                         << v.centreLat << v.centreLon << v.zoomOut;
    }
    QTest::newRow("largest zoom: out asks for the same zoom")
        << serviceView(0, 0, kWorldZoom) << KeyStep::ZoomOut << GestureKind::ZoomOut << 0.0 << 0.0
        << kWorldZoom;

    const MapView none;
    QTest::newRow("no view yet: an arrow goes to 0,0 with zoom 0")
        << none << KeyStep::PanLeft << GestureKind::Click << 0.0 << 0.0 << 0;
    // Zoom 0 is not raised to the minimum of 20, so a key pressed before the first page does not
    // invent a zoom.
    QTest::newRow("no view yet: in keeps zoom 0")
        << none << KeyStep::ZoomIn << GestureKind::ZoomIn << 0.0 << 0.0 << 0;
    QTest::newRow("no view yet: out keeps zoom 0")
        << none << KeyStep::ZoomOut << GestureKind::ZoomOut << 0.0 << 0.0 << 0;
    // Column 200 at 1e306 degrees per column is 2e308, beyond the largest double of about 1.8e308.
    // The two zoom rows can succeed because the new centre is read from centreLat and centreLon
    // and not computed from a pixel.
    MapView overflowing = viewWithScales(-1e306, 1e306);
    overflowing.zoomCurrent = 400;
    QTest::newRow("overflowing scales: in needs no arithmetic")
        << overflowing << KeyStep::ZoomIn << GestureKind::ZoomIn << 0.0 << 0.0 << 200;
    QTest::newRow("overflowing scales: out needs no arithmetic")
        << overflowing << KeyStep::ZoomOut << GestureKind::ZoomOut << 0.0 << 0.0 << 800;
    // Doubling 600,000 gives 1,200,000, which is more than the page allows.
    MapView widest = serviceView(10, 20, 600'000);
    widest.zoomOut = 943'719;
    QTest::newRow("out stops at the page's zoom-out")
        << widest << KeyStep::ZoomOut << GestureKind::ZoomOut << 10.0 << 20.0 << 943'719;
    // A zoomOut of 0 means that no limit is known, not a limit of zero. Doubling gives
    // 3,000,000,000, which is held at the largest 32-bit value.
    MapView noZoomOut = serviceView(10, 20, 1'500'000'000);
    noZoomOut.zoomOut = 0;
    QTest::newRow("out without a zoom-out stops at the 32-bit limit")
        << noZoomOut << KeyStep::ZoomOut << GestureKind::ZoomOut << 10.0 << 20.0 << 2147483647;
    QTest::newRow("in below the minimum keeps the zoom")
        << serviceView(10, 20, 12) << KeyStep::ZoomIn << GestureKind::ZoomIn << 10.0 << 20.0 << 12;
    // A page may say its centre lies past a pole; no key asks for one there.
    MapView pastPole = serviceView(10, 20, 5000);
    // Just the centre field changes; the corner and scales still describe 10 N. The zoom keys read
    // this field, so they meet the -95.
    pastPole.centreLat = -95;
    QTest::newRow("zoom past the pole asks for the pole")
        << pastPole << KeyStep::ZoomIn << GestureKind::ZoomIn << -90.0 << 20.0 << 2500;
    // At 88 S a row is about 0.031 degrees, so 75 rows lead to about -90.36.
    QTest::newRow("pan past the pole stops at the pole")
        << serviceView(-88, 20, kWorldZoom) << KeyStep::PanDown << GestureKind::Click << -90.0
        << serviceView(-88, 20, kWorldZoom).pixelToLon(200) << kWorldZoom;
}

void TestKeyNavigation::keySteps()
{
    QFETCH(MapView, view);
    QFETCH(KeyStep, step);
    QFETCH(GestureKind, kind);
    QFETCH(double, lat);
    QFETCH(double, lon);
    QFETCH(int, zoom);

    // Declared outside the macro, which runs its expression in a scope of its own.
    GestureResult r{};
    QVERIFY_THROWS_NO_EXCEPTION(r = decideKeyStep(view, step));
    QCOMPARE(r.kind, kind);
    // Exactly, not within a tolerance: the draw address must be the one the pointer makes.
    QCOMPARE(exact(r.centreLat), exact(lat));
    QCOMPARE(exact(r.centreLon), exact(lon));
    QCOMPARE(r.zoomCurrent, zoom);
}

void TestKeyNavigation::plusThenMinusComesBack_data()
{
    QTest::addColumn<int>("zoom");
    QTest::addColumn<int>("back");
    QTest::newRow("even") << 2500 << 2500;
    // 625 is halved to 312, and doubling that gives 624. The world's zoom loses its last unit in
    // the same way.
    QTest::newRow("odd loses its last unit") << 625 << 624;
    QTest::newRow("twice the minimum") << 40 << 40;
    QTest::newRow("world") << kWorldZoom << kWorldZoom - 1;
}

// The service answers each key with the view it was asked for; the centre never moves.
void TestKeyNavigation::plusThenMinusComesBack()
{
    QFETCH(int, zoom);
    QFETCH(int, back);
    GestureResult in{};
    QVERIFY_THROWS_NO_EXCEPTION(
        in = decideKeyStep(serviceView(47.62, 19.85, zoom), KeyStep::ZoomIn));
    // The second view is built from the first answer alone, as a page drawn for that answer would
    // be.
    GestureResult out{};
    QVERIFY_THROWS_NO_EXCEPTION(
        out = decideKeyStep(serviceView(in.centreLat, in.centreLon, in.zoomCurrent),
                            KeyStep::ZoomOut));
    QCOMPARE(out.zoomCurrent, back);
    QCOMPARE(exact(out.centreLat), exact(47.62));
    QCOMPARE(exact(out.centreLon), exact(19.85));
}

void TestKeyNavigation::arithmeticFailures_data()
{
    QTest::addColumn<MapView>("view");
    QTest::addColumn<KeyStep>("step");
    QTest::addColumn<QList<int>>("pointer");
    QTest::addColumn<QString>("message");

    // Press and release on one pixel make a click. These are the pixels that the right and down
    // arrows aim at.
    const QList<int> clickRight{300, 150, 300, 150};
    const QList<int> clickDown{200, 225, 200, 225};
    // Column 300 gives 3e308 and overflows. Left would not serve here: column 100 gives 1e308,
    // which still fits.
    QTest::newRow("right: pixel to longitude overflows")
        << viewWithScales(0, 1e306) << KeyStep::PanRight << clickRight << "Floating point overflow";
    QTest::newRow("down: pixel to latitude overflows")
        << viewWithScales(-1e306, 0) << KeyStep::PanDown << clickDown << "Floating point overflow";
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
        // QFAIL records the failure and returns from the slot, so the key is not tried when the
        // pointer half has already failed.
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
