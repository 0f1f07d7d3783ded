/*
 * Paints a synthetic map in layers, relief first, then areas, roads and labels, and returns it
 * encoded as PNG. All random choices come from one generator with a fixed seed that is handed from
 * step to step, so repeated runs of one build start from the same sequence. Drawing one number
 * more, or reordering the steps, changes everything painted afterwards.
 */
#include "map_image.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <random>

namespace {

// Grain strength and feature counts chosen so that a 400 x 300 tile comes to about 140 KB.
constexpr int kGrain = 3;
constexpr int kRoads = 40;
constexpr int kAreas = 12;
constexpr int kLabels = 10;
constexpr unsigned kSeed = 20240611;

// qRgb keeps only the low eight bits of a channel, so without this 262 would wrap to 6, a dark
// speck in a bright area.
int clamp(int value)
{
    return std::clamp(value, 0, 255);
}

void shadeRelief(QImage& image, std::mt19937& random)
{
    std::uniform_int_distribution grain(-kGrain, kGrain);
    for (int y = 0; y < image.height(); ++y) {
        // Format_RGB32 stores each pixel as one 32-bit value, which makes this view of the row
        // valid.
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // The waves stay within -1.5 and 1.5, so shade stays within 30 of zero, grain
            // included. At 30 the channels come to 262, 258 and 229, and the first two are clamped
            // to 255.
            const double height = std::sin(x * 0.031) * std::cos(y * 0.027) +
                                  0.5 * std::sin((x + 2 * y) * 0.013);
            const int shade = static_cast<int>(height * 18) + grain(random);
            line[x] = qRgb(clamp(232 + shade), clamp(228 + shade), clamp(214 + shade / 2));
        }
    }
}

QPointF randomPoint(std::mt19937& random, const QImage& image)
{
    // Points may fall up to 20 pixels outside the image, so that shapes also get cut by its edges.
    std::uniform_real_distribution<double> x(-20, image.width() + 20);
    std::uniform_real_distribution<double> y(-20, image.height() + 20);
    return {x(random), y(random)};
}

void drawAreas(QPainter& painter, std::mt19937& random, const QImage& image)
{
    std::uniform_int_distribution<int> pick(0, 1);
    std::uniform_real_distribution<double> radius(15, 60);
    for (int i = 0; i < kAreas; ++i) {
        const QPointF centre = randomPoint(random, image);
        QPainterPath outline;
        // Nine corners 40 degrees apart, each at its own distance from the centre, give an
        // irregular outline that does not cross itself.
        for (int corner = 0; corner < 9; ++corner) {
            const double angle = corner * 2 * M_PI / 9;
            const QPointF point = centre + radius(random) * QPointF(std::cos(angle), std::sin(angle));
            corner == 0 ? outline.moveTo(point) : outline.lineTo(point);
        }
        outline.closeSubpath();
        const bool water = pick(random) == 0;
        painter.setPen(QPen(water ? QColor(120, 150, 200) : QColor(130, 170, 110), 1));
        painter.setBrush(water ? QColor(170, 200, 235) : QColor(200, 225, 180));
        painter.drawPath(outline);
    }
}

// Roads wander from a random start in short, slightly turning legs.
void drawRoads(QPainter& painter, std::mt19937& random, const QImage& image)
{
    std::uniform_real_distribution<double> width(1, 4);
    std::uniform_real_distribution<double> heading(0, 2 * M_PI);
    std::uniform_real_distribution<double> turn(-0.5, 0.5);
    std::uniform_real_distribution<double> leg(20, 70);
    std::uniform_int_distribution<int> legs(2, 6);
    // drawAreas() leaves a fill brush set, and drawPath would fill the open road paths with it.
    painter.setBrush(Qt::NoBrush);
    for (int i = 0; i < kRoads; ++i) {
        QPointF point = randomPoint(random, image);
        double angle = heading(random);
        QPainterPath road(point);
        for (int n = legs(random); n > 0; --n) {
            angle += turn(random);
            point += leg(random) * QPointF(std::cos(angle), std::sin(angle));
            road.lineTo(point);
        }
        // Each road is stroked twice: the darker, wider line goes first and shows as a rim of 0.75
        // pixels on either side of the second. Widths above 3 get the yellow surface, the others
        // white.
        const double w = width(random);
        painter.setPen(QPen(QColor(150, 140, 120), w + 1.5, Qt::SolidLine, Qt::RoundCap));
        painter.drawPath(road);
        painter.setPen(QPen(w > 3 ? QColor(250, 210, 120) : QColor(255, 255, 255), w,
                            Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(road);
    }
}

void drawLabels(QPainter& painter, std::mt19937& random, const QImage& image)
{
    // The margin of 60 leaves room for the text on the right, and y is the baseline, so 12 leaves
    // room above it. The image must be at least 60 wide and 12 high for these ranges to be valid.
    std::uniform_real_distribution<double> x(0, image.width() - 60);
    std::uniform_real_distribution<double> y(12, image.height());
    painter.setPen(QColor(60, 60, 60));
    for (int i = 0; i < kLabels; ++i)
        painter.drawText(QPointF(x(random), y(random)), QStringLiteral("Place %1").arg(i + 1));
}

} // namespace

std::string renderMapPng(int width, int height)
{
    std::mt19937 random(kSeed);
    QImage image(width, height, QImage::Format_RGB32);
    shadeRelief(image, random);
    {
        // The inner scope ends the painter before the image is saved.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        drawAreas(painter, random, image);
        drawRoads(painter, random, image);
        drawLabels(painter, random, image);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}
