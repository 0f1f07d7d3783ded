#include "checked_math.h"
#include "errors.h"
#include "map_view.h"

#include <QtTest>

#include <cfloat>
#include <limits>
#include <string>

using namespace std::string_literals;

class TestMapView : public QObject {
    Q_OBJECT

private slots:
    void checkedArithmetic();
    void viewConversions();
};

void TestMapView::checkedArithmetic()
{
    QCOMPARE(checkedAdd(1.5, 2.0), 3.5);
    QCOMPARE(checkedDiv(1.0, 4.0), 0.25);
    QVERIFY_THROWS_EXCEPTION(OverflowError, checkedMul(1e200, 1e200));
    QVERIFY_THROWS_EXCEPTION(OverflowError, checkedSub(-DBL_MAX, DBL_MAX));
    QVERIFY_THROWS_EXCEPTION(DivisionByZeroError, checkedDiv(1.0, 0.0));
    QVERIFY_THROWS_EXCEPTION(InvalidOperationError, checkedDiv(0.0, 0.0));
    QVERIFY_THROWS_EXCEPTION(InvalidOperationError, checkedAdd(std::numeric_limits<double>::quiet_NaN(), 1));
    try {
        checkedDiv(1.0, 0.0);
    } catch (const MathError& e) {
        QCOMPARE(e.what(), "Floating point division by zero"s);
    }
}

void TestMapView::viewConversions()
{
    MapView view;
    QCOMPARE(view.pixelToLat(150), 0.0);
    QCOMPARE(view.latToPixelY(47.5), 0);
    QCOMPARE(safeRatio(0, 12), 0.0);

    view.north = 48.0;
    view.west = 19.0;
    view.scaleLat = -0.0025;
    view.scaleLon = 0.005;
    QCOMPARE(view.pixelToLat(100), 47.75);
    QCOMPARE(view.pixelToLon(200), 20.0);
    QCOMPARE(view.latToPixelY(47.75), 100);
    QCOMPARE(view.lonToPixelX(20.0), 200);
    // Half a pixel rounds to the even neighbour.
    QCOMPARE(view.lonToPixelX(19.0125), 2);

    view.scaleLon = 1e-300;
    QVERIFY_THROWS_EXCEPTION(OverflowError, view.lonToPixelX(1e10));
    view.scaleLon = 1e-12;
    QVERIFY_THROWS_EXCEPTION(InvalidOperationError, view.lonToPixelX(1e10));
}

QTEST_APPLESS_MAIN(TestMapView)
#include "test_map_view.moc"
