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
        : m_v(v), m_p(&image), m_worldTop(std::max(0.0, v.LatToY(kPoleLat))),
          m_worldBottom(std::min(static_cast<double>(v.height), v.LatToY(-kPoleLat)))
    {
    }

    QPointF At(const GeoPoint& g, double offset) const
    {
        return {m_v.LongToX(g.lon + offset), m_v.LatToY(g.lat)};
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
        for (const ViewPass& pass : ViewPasses(m_v, 2)) {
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
        m_p.fillPath(path, Rgb(kLandRgb));
    }

    void Lines(const std::vector<LineChunk>& chunks, uint32_t rgb, double width)
    {
        QPainterPath path;
        for (const ViewPass& pass : ViewPasses(m_v, 2))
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
        m_p.strokePath(path, pen);
    }

    // Beyond the poles there is no map: a plain band, not sea.
    void OutsideTheWorld()
    {
        if (m_worldTop > 0)
            m_p.fillRect(QRectF(0, 0, m_v.width, m_worldTop), Rgb(kOutsideRgb));
        if (m_worldBottom < m_v.height)
            m_p.fillRect(QRectF(0, m_worldBottom, m_v.width, m_v.height - m_worldBottom), Rgb(kOutsideRgb));
    }

    void GraticuleLines()
    {
        const double step = GraticuleStep(m_v.scaleLong, kGraticuleMinPixels);
        const GeoBox view = ViewBox(m_v, 0);
        m_p.setPen(QPen(Rgb(kGraticuleRgb, kGraticuleAlpha), 1));
        for (double k = std::ceil(view.west / step); k * step <= view.east; ++k) {
            const double x = m_v.LongToX(k * step);
            m_p.drawLine(QPointF(x, m_worldTop), QPointF(x, m_worldBottom));
        }
        for (double k = std::ceil(std::max(view.south, -kPoleLat) / step);
             k * step <= std::min(view.north, kPoleLat); ++k) {
            const double y = m_v.LatToY(k * step);
            m_p.drawLine(QPointF(0, y), QPointF(m_v.width, y));
        }
    }

    // Degree marks along the top and left edges of the world, where places left room.
    void GraticuleLabels(LabelLayout& layout, const TextStyle& style)
    {
        const QFontMetricsF& fm = style.metrics;
        const double step = GraticuleStep(m_v.scaleLong, kGraticuleMinPixels);
        const GeoBox view = ViewBox(m_v, 0);
        m_p.setFont(style.font);
        const auto label = [&](const QRectF& r, const QString& text) {
            if (r.top() >= m_worldTop && r.bottom() <= m_worldBottom && layout.TryTake(r))
                DrawHaloText(m_p, {r.left(), r.top() + fm.ascent()}, text, kGraticuleRgb);
        };
        for (double k = std::ceil(view.west / step); k * step <= view.east; ++k) {
            const QString text = QString::fromStdString(LongitudeLabel(k * step));
            label(QRectF(m_v.LongToX(k * step) + kLabelGap, m_worldTop + 1, fm.horizontalAdvance(text), fm.height()),
                  text);
        }
        for (double k = std::ceil(std::max(view.south, -kPoleLat) / step);
             k * step <= std::min(view.north, kPoleLat); ++k) {
            const QString text = QString::fromStdString(LatitudeLabel(k * step));
            const double y = m_v.LatToY(k * step);
            // Below its line, or above it where below would leave the world.
            const double top = y + 1 + fm.height() <= m_worldBottom ? y + 1 : y - 1 - fm.height();
            label(QRectF(kMargin, top, fm.horizontalAdvance(text), fm.height()), text);
        }
    }

    void PlaceNames(const std::vector<PlaceLabel>& labels)
    {
        for (const PlaceLabel& label : labels) {
            m_p.setPen(QPen(Rgb(kHaloRgb), 1));
            m_p.setBrush(Rgb(kPlaceRgb));
            m_p.drawEllipse(label.dot);
            m_p.setFont(label.style->font);
            const std::string& name = label.place->name;
            DrawHaloText(m_p, {label.text.left(), label.text.top() + label.style->metrics.ascent()},
                         QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())), kPlaceRgb);
        }
    }

    QRectF ScaleBarRect(const ScaleBar& bar, const QFontMetricsF& fm) const
    {
        return {kMargin, m_v.height - kMargin - fm.height() - 4, std::max(bar.pixels, 40.0) + 2, fm.height() + 4};
    }

    void DrawScaleBar(const ScaleBar& bar, const QFont& font, const QFontMetricsF& fm)
    {
        const double y = m_v.height - kMargin - 1;
        const double x0 = kMargin, x1 = kMargin + bar.pixels;
        m_p.setPen(QPen(Rgb(kHaloRgb), 3, Qt::SolidLine, Qt::FlatCap));
        m_p.drawLine(QPointF(x0, y), QPointF(x1, y));
        m_p.setPen(QPen(Rgb(kPlaceRgb), 1.2, Qt::SolidLine, Qt::FlatCap));
        m_p.drawLine(QPointF(x0, y), QPointF(x1, y));
        m_p.drawLine(QPointF(x0, y - 4), QPointF(x0, y));
        m_p.drawLine(QPointF(x1, y - 4), QPointF(x1, y));
        m_p.setFont(font);
        DrawHaloText(m_p, {x0 + 2, y - 5 - fm.descent()}, QString::fromStdString(bar.text), kPlaceRgb);
    }

    QRectF AttributionRect(const QFontMetricsF& fm) const
    {
        const double w = fm.horizontalAdvance(QString::fromLatin1(kAttribution));
        return {m_v.width - kMargin - w, m_v.height - kMargin - fm.height(), w, fm.height()};
    }

    void DrawAttribution(const QRectF& r, const QFont& font, const QFontMetricsF& fm)
    {
        m_p.setFont(font);
        DrawHaloText(m_p, {r.left(), r.top() + fm.ascent()}, QString::fromLatin1(kAttribution), kPlaceRgb);
    }

    QPainter& Raw() { return m_p; }

private:
    const ViewFrame& m_v;
    QPainter m_p;
    double m_worldTop;    // pixel rows above show what lies beyond the north pole
    double m_worldBottom; // and below, beyond the south pole
};

} // namespace

QImage MapRenderer::Render(const ViewFrame& view) const
{
    QImage image(view.width, view.height, QImage::Format_RGB32);
    image.fill(Rgb(kSeaRgb));
    Painter painter(view, image);
    painter.Raw().setRenderHint(QPainter::Antialiasing);
    painter.Raw().setRenderHint(QPainter::TextAntialiasing);

    const DetailLevel& level = m_world.ForScale(view.scaleLong);
    painter.Land(level);
    painter.Lines(level.coast, kCoastRgb, kCoastWidth);
    painter.Lines(level.borders, kBorderRgb, kBorderWidth);
    painter.OutsideTheWorld();

    const TextStyle& small = Styles().small;
    const QFont& smallFont = small.font;
    const QFontMetricsF& smallMetrics = small.metrics;
    const ScaleBar bar = ChooseScaleBar(MetresPerPixel(view.scaleLong, view.centreLat), kScaleBarMaxPixels);
    const QRectF attribution = painter.AttributionRect(smallMetrics);
    LabelLayout layout(QRectF(0, 0, view.width, view.height));
    layout.Reserve(painter.ScaleBarRect(bar, smallMetrics));
    layout.Reserve(attribution);

    painter.GraticuleLines();
    // Places before degree marks: a city's name matters more.
    painter.PlaceNames(ChoosePlaceLabels(m_places, view, layout));
    painter.GraticuleLabels(layout, small);
    painter.DrawScaleBar(bar, smallFont, smallMetrics);
    painter.DrawAttribution(attribution, smallFont, smallMetrics);
    return image;
}
