/*
 * Checks EvenOddFill against two references painted from the same rings on the same blank picture.
 * byTheRule() applies the odd-even rule slowly at each pixel centre and must agree exactly;
 * QPainter may differ, but only close to an edge. The comparisons return a description of the
 * first wrong pixel, or an empty string when there is none. Fixed shapes and seeded random rings
 * go through both comparisons, while the last two tests cover broken and degenerate rings.
 */
#include "even_odd_fill.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr QRgb kSea = 0xFF2040A0;
constexpr uint32_t kLand = 0xE0D0A0;

using Rings = std::vector<std::vector<QPointF>>;

QImage blank()
{
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(kSea);
    return image;
}

QImage filled(const Rings& rings)
{
    QImage image = blank();
    EvenOddFill fill(kHeight);
    // All rings are added before the single fill, so crossings are counted across rings; filling
    // ring by ring would paint over holes.
    for (const auto& ring : rings)
        fill.addRing(ring.data(), ring.size());
    fill.fill(image, kLand);
    return image;
}

// What QPainter makes of the same rings as one aliased odd-even path.
QImage qtFilled(const Rings& rings)
{
    QImage image = blank();
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    // addPolygon() does not close the outline, but filling does so implicitly, just as byTheRule()
    // wraps from the last point to the first.
    for (const auto& ring : rings)
        path.addPolygon(QPolygonF(QList<QPointF>(ring.begin(), ring.end())));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    // This overload ignores the alpha bits and makes an opaque colour, so kLand's zero top byte
    // does no harm.
    p.fillPath(path, QColor::fromRgb(kLand));
    return image;
}

// The rule itself, pixel by pixel: a centre is inside when a ray from it to the
// left crosses an odd number of edges, an edge holding the centres with top <= y < bottom.
QImage byTheRule(const Rings& rings)
{
    QImage image = blank();
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const QPointF c(x + 0.5, y + 0.5);
            bool inside = false;
            for (const auto& ring : rings)
                for (size_t i = 0; i < ring.size(); ++i) {
                    // The remainder joins the last point to the first. Ordering each edge from top
                    // to bottom lets the test below treat both directions alike.
                    QPointF a = ring[i], b = ring[(i + 1) % ring.size()];
                    if (a.y() > b.y())
                        std::swap(a, b);
                    // With the bottom end excluded, a corner at centre height shared by two edges
                    // running on downwards or upwards counts once, and a level edge never reaches
                    // the division. The crossing must lie strictly right of the centre: the edge
                    // from (10,0) to (20,10) crosses y 5.5 at x 15.5, so it flips the centre at
                    // 14.5 but not the one at 15.5.
                    if (a.y() <= c.y() && c.y() < b.y() &&
                        a.x() + (c.y() - a.y()) * (b.x() - a.x()) / (b.y() - a.y()) > c.x())
                        inside = !inside;
                }
            if (inside)
                image.setPixel(x, y, 0xFF000000u | kLand);
        }
    return image;
}

double distanceToEdges(const Rings& rings, const QPointF& p)
{
    double nearest = 1e9;
    for (const auto& ring : rings)
        for (size_t i = 0; i < ring.size(); ++i) {
            const QPointF a = ring[i], d = ring[(i + 1) % ring.size()] - a;
            const double length2 = QPointF::dotProduct(d, d);
            // t is the place along the edge nearest to p, clamped so that beyond an end the
            // distance is to that end. Two equal points have no direction, so t is 0 and the
            // distance is to the point itself.
            const double t =
                length2 > 0 ? std::clamp(QPointF::dotProduct(p - a, d) / length2, 0.0, 1.0) : 0;
            const QPointF q = a + t * d - p;
            nearest = std::min(nearest, std::sqrt(QPointF::dotProduct(q, q)));
        }
    return nearest;
}

QString firstDifference(const QImage& a, const QImage& b, const char* other)
{
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return QString("pixel %1,%2: %3 against %4's %5")
                    .arg(x)
                    .arg(y)
                    .arg(a.pixel(x, y), 8, 16)
                    .arg(other)
                    .arg(b.pixel(x, y), 8, 16);
    return {};
}

// QPainter samples at the centres too, but breaks ties its own way and rounds
// coordinates to a fixed grid: pixels may differ only where a centre all but touches an edge.
constexpr double kQtTieDistance = 1.0 / 16;

QString differenceFromQPainter(const Rings& rings, const QImage& image)
{
    const QImage qt = qtFilled(rings);
    // The distance walks every edge, so it is worked out only for pixels that already differ.
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (image.pixel(x, y) != qt.pixel(x, y) &&
                distanceToEdges(rings, {x + 0.5, y + 0.5}) > kQtTieDistance)
                return QString("pixel %1,%2 differs from QPainter away from any edge")
                    .arg(x)
                    .arg(y);
    return {};
}

Rings randomRings(QRandomGenerator& random)
{
    Rings rings(1 + random.bounded(4));
    for (auto& ring : rings) {
        // bounded() excludes its limit: one to four rings of 3 to 62 points each.
        const int points = 3 + random.bounded(60);
        // x runs from -20 to just under 84 and y from -20 to just under 68, so rings also cross
        // the picture's borders.
        for (int i = 0; i < points; ++i)
            ring.push_back(
                {random.bounded(kWidth + 40.0) - 20, random.bounded(kHeight + 40.0) - 20});
    }
    return rings;
}

} // namespace

class EvenOddFillTest : public QObject {
    Q_OBJECT

private slots:
    void sameAsQPainter_data()
    {
        QTest::addColumn<Rings>("rings");
        QTest::newRow("triangle") << Rings{{{3.2, 2.7}, {50.9, 10.1}, {20.4, 40.6}}};
        QTest::newRow("square on pixel edges") << Rings{{{10, 10}, {20, 10}, {20, 20}, {10, 20}}};
        // Each side runs through centres, so the ties decide: by the rule, rows and columns 10 to
        // 19 are filled and 20 is not. QPainter may choose otherwise here, as these centres touch
        // an edge.
        QTest::newRow("square on pixel centres")
            << Rings{{{10.5, 10.5}, {20.5, 10.5}, {20.5, 20.5}, {10.5, 20.5}}};
        QTest::newRow("self-crossing star")
            << Rings{{{32, 2}, {44, 44}, {8, 16}, {56, 16}, {20, 44}}};
        QTest::newRow("ring with a hole") << Rings{{{4, 4}, {60, 4}, {60, 44}, {4, 44}},
                                                   {{20, 15}, {40, 15}, {40, 30}, {20, 30}}};
        // The square from 20 to 35 both ways lies in two rings and so stays sea.
        QTest::newRow("overlapping rings cancel") << Rings{
            {{5, 5}, {35, 5}, {35, 35}, {5, 35}}, {{20, 20}, {55, 20}, {55, 45}, {20, 45}}};
        QTest::newRow("mostly outside the picture")
            << Rings{{{-500.3, -200.1}, {30.7, 20.2}, {900.2, -50.4}, {40.1, 400.8}}};
        // The first sliver holds the centres of row 10 along its whole length; the second catches
        // those of column 30 only in rows 19 to 26.
        QTest::newRow("slivers thinner than a pixel") << Rings{
            {{0, 10.2}, {64, 10.4}, {64, 10.9}, {0, 10.6}}, {{30.1, 0}, {30.3, 0}, {30.8, 48}}};
    }

    void sameAsQPainter()
    {
        QFETCH(Rings, rings);
        const QImage image = filled(rings);
        QString difference = firstDifference(image, byTheRule(rings), "the rule");
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        difference = differenceFromQPainter(rings, image);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }

    // Coast-like rings: many short edges, in any order, crossing each other.
    void randomRingsSameAsQPainter()
    {
        // The fixed seed makes every run draw the same rings, so a reported trial number can be
        // repeated.
        QRandomGenerator random(20261215);
        for (int trial = 0; trial < 40; ++trial) {
            const Rings rings = randomRings(random);
            const QImage image = filled(rings);
            QString difference = firstDifference(image, byTheRule(rings), "the rule");
            // QPainter is asked only when the rule agrees, so the message names the stricter check
            // first.
            if (difference.isEmpty())
                difference = differenceFromQPainter(rings, image);
            QVERIFY2(difference.isEmpty(),
                     qPrintable(QString("trial %1: %2").arg(trial).arg(difference)));
        }
    }

    // An edge with an end at no number is left out; the rest fill as they would without it.
    void edgesToNoPlaceAreLeftOut()
    {
        const Rings square{{{5, 5}, {20, 5}, {20, 20}, {5, 20}}};
        for (const double away :
             {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
            Rings rings = square;
            // Both edges at the bad point drop out, which leaves the one from (40,30) to (50,5)
            // without a partner. The test expects such a lone crossing to paint nothing and to
            // leave the square's own spans alone.
            rings.push_back({{30, 5}, {away, 20}, {40, 30}, {50, 5}});
            QCOMPARE(filled(rings), filled(square));
        }
    }

    void levelAndEmptyRingsFillNothing()
    {
        // Three cases in one: a level line exactly at centre height, a single point whose only
        // edge leads to itself, and a ring passed to addRing() with size 0.
        const QImage image = filled(Rings{{{5.5, 10.5}, {50.5, 10.5}}, {{7, 7}}, {}});
        QCOMPARE(image, blank());
    }
};

QTEST_GUILESS_MAIN(EvenOddFillTest)
#include "test_even_odd_fill.moc"
