#include "hairlines.h"

#include <QImage>
#include <QTest>

#include <cstdlib>
#include <limits>

namespace {

constexpr int kWidth = 40;
constexpr int kHeight = 30;
constexpr uint32_t kBackground = 0x000000;
constexpr uint32_t kInk = 0xFFFFFF;
// Integer blending rounds each pass down by at most one step.
constexpr int kSlack = 2;

QImage blank()
{
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(0xFF000000u | kBackground);
    return image;
}

// How much ink a pixel took, 0 to 255 (white ink on black: any channel).
int inkAt(const QImage& image, int x, int y)
{
    return qRed(image.pixel(x, y));
}

QImage drawn(QPointF a, QPointF b, double opacity = 1)
{
    QImage image = blank();
    Hairlines(image, kInk, opacity).drawLine(a, b);
    return image;
}

bool near(int value, int expected)
{
    return std::abs(value - expected) <= kSlack;
}

} // namespace

class HairlinesTest : public QObject {
    Q_OBJECT

private slots:
    // A line along a row or column of pixel centres covers exactly that row or
    // column; the pixels holding its ends get half, for the half of them it spans.
    void lineThroughPixelCentres_data()
    {
        QTest::addColumn<QPointF>("a");
        QTest::addColumn<QPointF>("b");
        QTest::addColumn<bool>("vertical");
        QTest::newRow("left to right") << QPointF(2.5, 10.5) << QPointF(20.5, 10.5) << false;
        QTest::newRow("right to left") << QPointF(20.5, 10.5) << QPointF(2.5, 10.5) << false;
        QTest::newRow("downwards") << QPointF(10.5, 2.5) << QPointF(10.5, 20.5) << true;
        QTest::newRow("upwards") << QPointF(10.5, 20.5) << QPointF(10.5, 2.5) << true;
    }

    void lineThroughPixelCentres()
    {
        QFETCH(QPointF, a);
        QFETCH(QPointF, b);
        QFETCH(bool, vertical);
        const QImage image = drawn(a, b);
        const auto ink = [&](int along, int across) {
            return vertical ? inkAt(image, 10 + across, along) : inkAt(image, along, 10 + across);
        };
        for (int along = 3; along <= 19; ++along) {
            QVERIFY2(near(ink(along, 0), 255), qPrintable(QString("pixel %1 along").arg(along)));
            QCOMPARE(ink(along, -1), 0);
            QCOMPARE(ink(along, 1), 0);
        }
        QVERIFY(near(ink(2, 0), 128));
        QVERIFY(near(ink(20, 0), 128));
        QCOMPARE(ink(1, 0), 0);
        QCOMPARE(ink(21, 0), 0);
    }

    void lineBetweenRowsSplitsItsInk()
    {
        const QImage image = drawn({2, 10}, {30, 10});
        for (int x = 3; x < 29; ++x) {
            QVERIFY(near(inkAt(image, x, 9), 128));
            QVERIFY(near(inkAt(image, x, 10), 128));
            QCOMPARE(inkAt(image, x, 8), 0);
            QCOMPARE(inkAt(image, x, 11), 0);
        }
    }

    void diagonalPutsOneColumnOfInkPerColumn()
    {
        const QImage image = drawn({2.5, 1.3}, {27.5, 23.9});
        for (int x = 3; x < 27; ++x) {
            int sum = 0;
            for (int y = 0; y < kHeight; ++y)
                sum += inkAt(image, x, y);
            QVERIFY2(std::abs(sum - 255) <= 2 * kSlack,
                     qPrintable(QString("column %1: %2").arg(x).arg(sum)));
        }
    }

    // A pen narrower than a pixel is drawn as that share of one, as QPainter's cosmetic pen.
    void opacityScalesTheInk()
    {
        const QImage image = drawn({2.5, 10.5}, {20.5, 10.5}, 0.8);
        QVERIFY(near(inkAt(image, 10, 10), 204));
    }

    // Segments of a polyline meet without a gap and without darkening the pixel they
    // share: its two shares blend one over the other, so it keeps at least three quarters.
    void polylineJoinsWithoutGapOrBlot()
    {
        QImage joined = blank();
        const QPointF points[] = {{2.5, 10.5}, {9.3, 10.5}, {13.7, 10.5}, {30.5, 10.5}};
        Hairlines(joined, kInk, 1).drawPolyline(points, std::size(points));
        const QImage whole = drawn({2.5, 10.5}, {30.5, 10.5});
        for (int x = 0; x < kWidth; ++x) {
            const int ink = inkAt(joined, x, 10), expected = inkAt(whole, x, 10);
            QVERIFY2(ink <= expected + kSlack && ink >= expected * 3 / 4,
                     qPrintable(QString("x %1: %2 against %3").arg(x).arg(ink).arg(expected)));
            QCOMPARE(inkAt(joined, x, 9), 0);
        }
    }

    // Street scale puts line ends millions of pixels away: the visible part is drawn, quickly.
    void farEndsAreCutToThePicture()
    {
        const QImage image = drawn({-1e9, 15.5}, {1e9, 15.5});
        for (int x = 0; x < kWidth; ++x) {
            QVERIFY(near(inkAt(image, x, 15), 255));
            QCOMPARE(inkAt(image, x, 14), 0);
        }
        QCOMPARE(drawn({-1e9, -5}, {1e9, -7}), blank());
        QCOMPARE(drawn({-10, -10}, {-1, 40}), blank());
    }

    void segmentsWithoutLengthOrPlaceDrawNothing()
    {
        QCOMPARE(drawn({7.25, 8.75}, {7.25, 8.75}), blank());
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QCOMPARE(drawn({nan, 8.5}, {30.5, 8.5}), blank());
        QCOMPARE(drawn({2.5, 8.5}, {std::numeric_limits<double>::infinity(), 8.5}), blank());
    }

    // Ink blends over what is there: colour channels move separately towards the pen's.
    void blendsTowardsThePenColour()
    {
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(0xFF204060u);
        Hairlines(image, 0x6080A0, 0.5).drawLine({0, 3.5}, {8, 3.5});
        const QRgb p = image.pixel(4, 3);
        QVERIFY(near(qRed(p), 0x40) && near(qGreen(p), 0x60) && near(qBlue(p), 0x80));
        QCOMPARE(image.pixel(4, 4), 0xFF204060u);
    }
};

QTEST_GUILESS_MAIN(HairlinesTest)
#include "test_hairlines.moc"
