/*
 * Checks the number handling behind the map view: arithmetic that raises an error where plain
 * doubles would give infinity or NaN, conversions between pixels and degrees, and the text form of
 * the centre. The conversion slot changes one MapView step by step, so its checks depend on their
 * order; the text slot takes its cases from a table.
 */
#include "centre_text.h"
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
    void centreTextCases_data();
    void centreTextCases();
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
    // A view with nothing set answers 0 in both directions; its unset scale must not raise a
    // division error.
    QCOMPARE(view.pixelToLat(150), 0.0);
    QCOMPARE(view.latToPixelY(47.5), 0);
    QCOMPARE(safeRatio(0, 12), 0.0);

    view.north = 48.0;
    view.west = 19.0;
    view.scaleLat = -0.0025;
    view.scaleLon = 0.005;
    // 48 - 100 * 0.0025 = 47.75 and 19 + 200 * 0.005 = 20; the two lines after these turn the same
    // positions back into pixels.
    QCOMPARE(view.pixelToLat(100), 47.75);
    QCOMPARE(view.pixelToLon(200), 20.0);
    QCOMPARE(view.latToPixelY(47.75), 100);
    QCOMPARE(view.lonToPixelX(20.0), 200);
    // Half a pixel rounds to the even neighbour.
    QCOMPARE(view.lonToPixelX(19.0125), 2);

    // About 1e10 / 1e-300 = 1e310 overflows in the division itself. With 1e-12 the quotient of
    // about 1e22 is a valid double but fits no 64-bit integer, hence the other error.
    view.scaleLon = 1e-300;
    QVERIFY_THROWS_EXCEPTION(OverflowError, view.lonToPixelX(1e10));
    view.scaleLon = 1e-12;
    QVERIFY_THROWS_EXCEPTION(InvalidOperationError, view.lonToPixelX(1e10));
}

void TestMapView::centreTextCases_data()
{
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lon");
    QTest::addColumn<QString>("text");
    QTest::newRow("no view read yet") << 0.0 << 0.0 << "0, 0";
    QTest::newRow("start view") << 47.62 << 19.85 << "47.62, 19.85";
    QTest::newRow("south and west") << -33.8688 << -151.2093 << "-33.8688, -151.2093";
    // The text keeps 15 significant digits and rounds the rest, so 2/3 ends in 7.
    QTest::newRow("fifteen significant digits")
        << 47.123456789012345 << 2.0 / 3.0 << "47.1234567890123, 0.666666666666667";
    QTest::newRow("exponent form near zero") << 0.00001 << -0.0000123 << "1E-5, -1.23E-5";
    QTest::newRow("the edges") << -85.0 << -180.0 << "-85, -180";
}

void TestMapView::centreTextCases()
{
    QFETCH(double, lat);
    QFETCH(double, lon);
    QFETCH(QString, text);
    MapView view;
    view.centreLat = lat;
    view.centreLon = lon;
    // Only the centre counts, not the pixel geometry around it.
    view.north = 90;
    view.west = -180;
    view.scaleLat = -0.5;
    view.scaleLon = 0.5;
    QCOMPARE(QString::fromStdString(centreText(view)), text);
}

QTEST_APPLESS_MAIN(TestMapView)
#include "test_map_view.moc"
