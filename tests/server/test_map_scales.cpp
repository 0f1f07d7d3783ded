#include "label_layout.h"
#include "map_scales.h"

#include <QTest>

class MapScalesTest : public QObject {
    Q_OBJECT

private slots:
    void graticuleStep_data()
    {
        QTest::addColumn<double>("degreesPerPixel");
        QTest::addColumn<double>("step");
        QTest::newRow("street") << 20.0 / 1048576 << 0.002;
        QTest::newRow("country") << 5000.0 / 1048576 << 0.5;
        QTest::newRow("exactly one degree") << 1.0 / 80 << 1.0;
        QTest::newRow("world") << 400000.0 / 1048576 << 45.0;
        QTest::newRow("beyond the list") << 10.0 << 90.0;
    }

    void graticuleStep()
    {
        QFETCH(double, degreesPerPixel);
        QTEST(::graticuleStep(degreesPerPixel, 80), "step");
    }

    void degreeLabels_data()
    {
        QTest::addColumn<bool>("isLatitude");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("north") << true << 47.5 << QString::fromUtf8("47.5°N");
        QTest::newRow("south") << true << -33.0 << QString::fromUtf8("33°S");
        QTest::newRow("equator") << true << 0.0 << QString::fromUtf8("0°");
        QTest::newRow("float noise") << true << 0.1 * 3 << QString::fromUtf8("0.3°N");
        QTest::newRow("east") << false << 19.0 << QString::fromUtf8("19°E");
        QTest::newRow("west") << false << -0.002 << QString::fromUtf8("0.002°W");
        QTest::newRow("wrapped east of 180") << false << 190.0 << QString::fromUtf8("170°W");
        QTest::newRow("date line") << false << -180.0 << QString::fromUtf8("180°");
        QTest::newRow("meridian") << false << 360.0 << QString::fromUtf8("0°");
    }

    void degreeLabels()
    {
        QFETCH(bool, isLatitude);
        QFETCH(double, value);
        const std::string text = isLatitude ? latitudeLabel(value) : longitudeLabel(value);
        QTEST(QString::fromStdString(text), "text");
    }

    void scaleBar_data()
    {
        QTest::addColumn<double>("metresPerPixel");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("pixels");
        QTest::newRow("metres") << 1.5 << "100 m" << 100 / 1.5;
        QTest::newRow("five hundred") << 5.0 << "500 m" << 100.0;
        QTest::newRow("kilometres") << 350.0 << "20 km" << 20000 / 350.0;
        QTest::newRow("two") << 25.0 << "2 km" << 80.0;
        QTest::newRow("world") << 42000.0 << "2000 km" << 2000000 / 42000.0;
    }

    void scaleBar()
    {
        QFETCH(double, metresPerPixel);
        QFETCH(double, pixels);
        const ScaleBar bar = chooseScaleBar(metresPerPixel, 100);
        QTEST(QString::fromStdString(bar.text), "text");
        QVERIFY(std::fabs(bar.pixels - pixels) < 1e-9);
        QVERIFY(bar.pixels <= 100);
    }

    void metresPerPixelShrinksTowardsThePoles()
    {
        QVERIFY(std::fabs(metresPerPixel(1, 0) - 111319.49) < 0.01);
        QVERIFY(std::fabs(metresPerPixel(1, 60) - 111319.49 / 2) < 0.01);
    }

    void labelsStayApartAndInside()
    {
        LabelLayout layout(QRectF(0, 0, 100, 50));
        layout.reserve(QRectF(80, 40, 20, 10));
        QVERIFY(layout.tryTake(QRectF(0, 0, 30, 10)));
        QVERIFY(!layout.tryTake(QRectF(20, 5, 30, 10)));  // overlaps the first
        QVERIFY(!layout.tryTake(QRectF(85, 35, 10, 10))); // overlaps the reserved corner
        QVERIFY(!layout.tryTake(QRectF(90, 0, 20, 10)));  // sticks out
        QVERIFY(layout.tryTake(QRectF(30, 0, 30, 10)));   // touching edges is fine
        QCOMPARE(layout.count(), size_t{3});
    }
};

QTEST_GUILESS_MAIN(MapScalesTest)
#include "test_map_scales.moc"
