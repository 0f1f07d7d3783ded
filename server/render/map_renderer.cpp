#include "map_renderer.h"

#include "label_layout.h"
#include "map_colours.h"
#include "map_scales.h"
#include "place_labels.h"
#include "text_styles.h"
#include "view_passes.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kGraticuleMinPixels = 80;
constexpr int kGraticuleAlpha = 90;
constexpr double kCoastWidth = 0.8;
constexpr double kBorderWidth = 1.0;
constexpr double kScaleBarMaxPixels = 100;
constexpr double kMargin = 3;
constexpr double kLabelGap = 2;
constexpr double kPoleLat = 90;
constexpr const char* kAttribution = "Natural Earth; GeoNames CC BY";

QColor Rgb(uint32_t rgb, int alpha = 255)
{
    QColor c = QColor::fromRgb(rgb);
    c.setAlpha(alpha);
    return c;
}

// Text with a one-pixel light halo, so it reads on land, sea and lines alike.
void DrawHaloText(QPainter& p, const QPointF& baseline, const QString& text, uint32_t rgb)
{
    p.setPen(Rgb(kHaloRgb));
    for (const QPointF d : {QPointF(-1, 0), QPointF(1, 0), QPointF(0, -1), QPointF(0, 1)})
        p.drawText(baseline + d, text);
    p.setPen(Rgb(rgb));
    p.drawText(baseline, text);
}

class Painter {
public:
    Painter(const ViewFrame& v, QImage& image)
        : v_(v), p_(&image), worldTop_(std::max(0.0, v.LatToY(kPoleLat))),
          worldBottom_(std::min(static_cast<double>(v.height), v.LatToY(-kPoleLat)))
    {
    }

    QPointF At(const GeoPoint& g, double offset) const
    {
        return {v_.LongToX(g.lon + offset), v_.LatToY(g.lat)};
    }

    void Land(const DetailLevel& level)
    {
        QPainterPath path;
        path.setFillRule(Qt::OddEvenFill);
        QPolygonF polygon;
        const auto add = [&](const GeoLine& points, double offset) {
            polygon.clear();
            for (const GeoPoint& g : points)
                polygon.append(At(g, offset));
            path.addPolygon(polygon);
            path.closeSubpath();
        };
        for (const ViewPass& pass : ViewPasses(v_, 2)) {
            for (const LandRing& ring : level.wholeLand)
                if (ring.box.Intersects(pass.dataBox))
                    add(ring.points, pass.offset);
            for (const PolygonTile& tile : level.land) {
                if (!tile.box.Intersects(pass.dataBox))
                    continue;
                const bool whole = pass.dataBox.Contains(tile.box);
                for (const GeoLine& ring : tile.rings) {
                    // Cut far-off parts here: at street scale a tile spans millions of pixels.
                    const GeoLine cut = whole ? GeoLine() : ClipRing(ring, pass.dataBox);
                    const GeoLine& points = whole ? ring : cut;
                    if (points.size() >= 3)
                        add(points, pass.offset);
                }
            }
        }
        p_.fillPath(path, Rgb(kLandRgb));
    }

    void Lines(const std::vector<LineChunk>& chunks, uint32_t rgb, double width)
    {
        QPainterPath path;
        for (const ViewPass& pass : ViewPasses(v_, 2))
            for (const LineChunk& chunk : chunks) {
                if (!chunk.box.Intersects(pass.dataBox))
                    continue;
                path.moveTo(At(chunk.points.front(), pass.offset));
                for (size_t i = 1; i < chunk.points.size(); ++i)
                    path.lineTo(At(chunk.points[i], pass.offset));
            }
        // A cosmetic pen of at most a pixel is drawn line by line, never stroked into an outline.
        QPen pen(Rgb(rgb), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        pen.setCosmetic(true);
        p_.strokePath(path, pen);
    }

    // Beyond the poles there is no map: a plain band, not sea.
    void OutsideTheWorld()
    {
        if (worldTop_ > 0)
            p_.fillRect(QRectF(0, 0, v_.width, worldTop_), Rgb(kOutsideRgb));
        if (worldBottom_ < v_.height)
            p_.fillRect(QRectF(0, worldBottom_, v_.width, v_.height - worldBottom_), Rgb(kOutsideRgb));
    }

    void GraticuleLines()
    {
        const double step = GraticuleStep(v_.scaleLong, kGraticuleMinPixels);
        const GeoBox view = ViewBox(v_, 0);
        p_.setPen(QPen(Rgb(kGraticuleRgb, kGraticuleAlpha), 1));
        for (double k = std::ceil(view.west / step); k * step <= view.east; ++k) {
            const double x = v_.LongToX(k * step);
            p_.drawLine(QPointF(x, worldTop_), QPointF(x, worldBottom_));
        }
        for (double k = std::ceil(std::max(view.south, -kPoleLat) / step);
             k * step <= std::min(view.north, kPoleLat); ++k) {
            const double y = v_.LatToY(k * step);
            p_.drawLine(QPointF(0, y), QPointF(v_.width, y));
        }
    }

    // Degree marks along the top and left edges of the world, where places left room.
    void GraticuleLabels(LabelLayout& layout, const TextStyle& style)
    {
        const QFontMetricsF& fm = style.metrics;
        const double step = GraticuleStep(v_.scaleLong, kGraticuleMinPixels);
        const GeoBox view = ViewBox(v_, 0);
        p_.setFont(style.font);
        const auto label = [&](const QRectF& r, const QString& text) {
            if (r.top() >= worldTop_ && r.bottom() <= worldBottom_ && layout.TryTake(r))
                DrawHaloText(p_, {r.left(), r.top() + fm.ascent()}, text, kGraticuleRgb);
        };
        for (double k = std::ceil(view.west / step); k * step <= view.east; ++k) {
            const QString text = QString::fromStdString(LongitudeLabel(k * step));
            label(QRectF(v_.LongToX(k * step) + kLabelGap, worldTop_ + 1, fm.horizontalAdvance(text), fm.height()),
                  text);
        }
        for (double k = std::ceil(std::max(view.south, -kPoleLat) / step);
             k * step <= std::min(view.north, kPoleLat); ++k) {
            const QString text = QString::fromStdString(LatitudeLabel(k * step));
            const double y = v_.LatToY(k * step);
            // Below its line, or above it where below would leave the world.
            const double top = y + 1 + fm.height() <= worldBottom_ ? y + 1 : y - 1 - fm.height();
            label(QRectF(kMargin, top, fm.horizontalAdvance(text), fm.height()), text);
        }
    }

    void PlaceNames(const std::vector<PlaceLabel>& labels)
    {
        for (const PlaceLabel& label : labels) {
            p_.setPen(QPen(Rgb(kHaloRgb), 1));
            p_.setBrush(Rgb(kPlaceRgb));
            p_.drawEllipse(label.dot);
            p_.setFont(label.style->font);
            const std::string& name = label.place->name;
            DrawHaloText(p_, {label.text.left(), label.text.top() + label.style->metrics.ascent()},
                         QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())), kPlaceRgb);
        }
    }

    QRectF ScaleBarRect(const ScaleBar& bar, const QFontMetricsF& fm) const
    {
        return {kMargin, v_.height - kMargin - fm.height() - 4, std::max(bar.pixels, 40.0) + 2, fm.height() + 4};
    }

    void DrawScaleBar(const ScaleBar& bar, const QFont& font, const QFontMetricsF& fm)
    {
        const double y = v_.height - kMargin - 1;
        const double x0 = kMargin, x1 = kMargin + bar.pixels;
        p_.setPen(QPen(Rgb(kHaloRgb), 3, Qt::SolidLine, Qt::FlatCap));
        p_.drawLine(QPointF(x0, y), QPointF(x1, y));
        p_.setPen(QPen(Rgb(kPlaceRgb), 1.2, Qt::SolidLine, Qt::FlatCap));
        p_.drawLine(QPointF(x0, y), QPointF(x1, y));
        p_.drawLine(QPointF(x0, y - 4), QPointF(x0, y));
        p_.drawLine(QPointF(x1, y - 4), QPointF(x1, y));
        p_.setFont(font);
        DrawHaloText(p_, {x0 + 2, y - 5 - fm.descent()}, QString::fromStdString(bar.text), kPlaceRgb);
    }

    QRectF AttributionRect(const QFontMetricsF& fm) const
    {
        const double w = fm.horizontalAdvance(QString::fromLatin1(kAttribution));
        return {v_.width - kMargin - w, v_.height - kMargin - fm.height(), w, fm.height()};
    }

    void DrawAttribution(const QRectF& r, const QFont& font, const QFontMetricsF& fm)
    {
        p_.setFont(font);
        DrawHaloText(p_, {r.left(), r.top() + fm.ascent()}, QString::fromLatin1(kAttribution), kPlaceRgb);
    }

    QPainter& Raw() { return p_; }

private:
    const ViewFrame& v_;
    QPainter p_;
    double worldTop_;    // pixel rows above show what lies beyond the north pole
    double worldBottom_; // and below, beyond the south pole
};

} // namespace

QImage MapRenderer::Render(const ViewFrame& view) const
{
    QImage image(view.width, view.height, QImage::Format_RGB32);
    image.fill(Rgb(kSeaRgb));
    Painter painter(view, image);
    painter.Raw().setRenderHint(QPainter::Antialiasing);
    painter.Raw().setRenderHint(QPainter::TextAntialiasing);

    const DetailLevel& level = world_.ForScale(view.scaleLong);
    painter.Land(level);
    painter.Lines(level.coast, kCoastRgb, kCoastWidth);
    painter.Lines(level.borders, kBorderRgb, kBorderWidth);
    painter.OutsideTheWorld();

    const TextStyle& small = Styles().small;
    const QFont& smallFont = small.font;
    const QFontMetricsF& smallMetrics = small.metrics;
    const ScaleBar bar = ChooseScaleBar(MetresPerPixel(view.scaleLong, view.cLat), kScaleBarMaxPixels);
    const QRectF attribution = painter.AttributionRect(smallMetrics);
    LabelLayout layout(QRectF(0, 0, view.width, view.height));
    layout.Reserve(painter.ScaleBarRect(bar, smallMetrics));
    layout.Reserve(attribution);

    painter.GraticuleLines();
    // Places before degree marks: a city's name matters more.
    painter.PlaceNames(ChoosePlaceLabels(places_, view, layout));
    painter.GraticuleLabels(layout, small);
    painter.DrawScaleBar(bar, smallFont, smallMetrics);
    painter.DrawAttribution(attribution, smallFont, smallMetrics);
    return image;
}
