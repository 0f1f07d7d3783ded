/*
 * Draws one view of the world into an image: sea as the background, then land, coasts, borders,
 * graticule lines, places, degree marks, scale bar and attribution, each over the ones before.
 * Painter converts degrees to pixels through the ViewFrame and repeats the data shifted by whole
 * turns where the view crosses ±180°. All text competes for room through one LabelLayout, so the
 * order of reservations decides what is shown. Fonts are kept per thread, and the other drawing
 * state lives within a single Render call.
 */
#include "map_renderer.h"

#include "label_layout.h"
#include "map_colours.h"
#include "map_scales.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <array>
#include <cmath>

namespace {

constexpr double kGraticuleMinPixels = 80;
constexpr int kGraticuleAlpha = 90;
constexpr double kCoastWidth = 0.8;
constexpr double kBorderWidth = 1.0;
constexpr double kScaleBarMaxPixels = 100;
constexpr double kMargin = 3;
constexpr double kDotRadius = 2.5;
constexpr double kLabelGap = 2;
constexpr int kPixelsPerLabel = 4000;
constexpr int kMinLabels = 4;
constexpr int kMaxCandidates = 600;
constexpr int kSmallTextPx = 10;
constexpr int kTownTextPx = 11;
constexpr int kCityTextPx = 12;
constexpr int64_t kTownPopulation = 100000;
constexpr int64_t kCityPopulation = 1000000;
constexpr const char* kFontFamily = "DejaVu Sans";
constexpr const char* kAttribution = "Natural Earth; GeoNames CC BY";

QColor Rgb(uint32_t rgb, int alpha = 255)
{
    // fromRgb ignores any alpha in the number and gives an opaque colour, so the alpha is set
    // separately.
    QColor c = QColor::fromRgb(rgb);
    c.setAlpha(alpha);
    return c;
}

// A font with its metrics; looking fonts up is slow, so each thread keeps its own.
struct TextStyle {
    QFont font;
    QFontMetricsF metrics;

    // Members are initialised in the order they are declared, so font must stay above metrics,
    // which measures it.
    TextStyle(int pixelSize, bool bold) : font(Make(pixelSize, bold)), metrics(font) {}

    static QFont Make(int pixelSize, bool bold)
    {
        QFont f(kFontFamily);
        // A size in pixels keeps text the same whatever resolution the image reports; a point size
        // would scale with it.
        f.setPixelSize(pixelSize);
        f.setBold(bold);
        f.setHintingPreference(QFont::PreferNoHinting);
        return f;
    }
};

struct TextStyles {
    TextStyle small{kSmallTextPx, false};
    TextStyle town{kTownTextPx, false};
    TextStyle city{kCityTextPx, true};
};

// The first call on a thread builds the three styles and later calls reuse them. The reference is
// good until that thread ends, so don't keep it for longer.
const TextStyles& Styles()
{
    thread_local const TextStyles styles;
    return styles;
}

// Text with a one-pixel light halo, so it reads on land, sea and lines alike.
void DrawHaloText(QPainter& p, const QPointF& baseline, const QString& text, uint32_t rgb)
{
    // The halo is four copies, each shifted by one pixel, drawn before the text so that the text
    // stays on top. The caller must have set the font.
    p.setPen(Rgb(kHaloRgb));
    for (const QPointF d : {QPointF(-1, 0), QPointF(1, 0), QPointF(0, -1), QPointF(0, 1)})
        p.drawText(baseline + d, text);
    p.setPen(Rgb(rgb));
    p.drawText(baseline, text);
}

// One view of the world shifted by a whole turn, for views across ±180°.
struct Pass {
    double offset;    // degrees added to data longitudes
    GeoBox dataBox;   // the view in data longitudes
};

// Holds the view by reference and paints straight into the image, so both must outlive it.
class Painter {
public:
    Painter(const ViewFrame& v, QImage& image) : m_v(v), m_p(&image) {}

    QPointF At(const GeoPoint& g, double offset) const
    {
        return {m_v.LongToX(g.lon + offset), m_v.LatToY(g.lat)};
    }

    // Pixel rows grow downwards while latitude grows upwards, so the lower edge y1 gives the south
    // and y0 the north. A positive margin widens the box on all four sides.
    GeoBox ViewBox(double marginPixels) const
    {
        const double x0 = -marginPixels, x1 = m_v.width + marginPixels;
        const double y0 = -marginPixels, y1 = m_v.height + marginPixels;
        return {m_v.XToLong(x0), m_v.YToLat(y1), m_v.XToLong(x1), m_v.YToLat(y0)};
    }

    // Finds which shifted copies of the data reach the view. For a view from 170° to 190°, offset
    // 0 looks up 170 to 190 and offset 360 looks up -190 to -170, which is drawn 360° further
    // east; offset -360 would need 530 to 550 and is dropped.
    std::vector<Pass> Passes(double marginPixels) const
    {
        const GeoBox view = ViewBox(marginPixels);
        std::vector<Pass> passes;
        for (const double offset : {-360.0, 0.0, 360.0}) {
            const GeoBox data{view.west - offset, view.south, view.east - offset, view.north};
            if (data.east >= -180 && data.west <= 180)
                passes.push_back({offset, data});
        }
        return passes;
    }

    void Land(const DetailLevel& level)
    {
        QPainterPath path;
        // Even-odd filling lets an inner ring cut a hole in an outer one. As all rings share one
        // path, areas covered twice would cancel out, so this relies on tiles that don't overlap.
        path.setFillRule(Qt::OddEvenFill);
        QPolygonF polygon;
        // The two pixels of margin put the edges made by clipping outside the picture, where their
        // antialiasing cannot show.
        for (const Pass& pass : Passes(2)) {
            for (const PolygonTile& tile : level.land) {
                if (!tile.box.Intersects(pass.dataBox))
                    continue;
                // A tile wholly inside the view needs no clipping, and its rings are then used in
                // place rather than copied.
                const bool whole = pass.dataBox.Contains(tile.box);
                for (const GeoLine& ring : tile.rings) {
                    // Cut far-off parts here: at street scale a tile spans millions of pixels.
                    const GeoLine cut = whole ? GeoLine() : ClipRing(ring, pass.dataBox);
                    const GeoLine& points = whole ? ring : cut;
                    // Fewer than three points enclose no area; this also drops a ring that
                    // clipping has emptied.
                    if (points.size() < 3)
                        continue;
                    polygon.clear();
                    for (const GeoPoint& g : points)
                        polygon.append(At(g, pass.offset));
                    path.addPolygon(polygon);
                    path.closeSubpath();
                }
            }
        }
        m_p.fillPath(path, Rgb(kLandRgb));
    }

    // Chunks that touch the view are added whole, without clipping. Each starts with moveTo so
    // that it isn't joined to the one before, and must hold at least one point because front() is
    // read unchecked.
    void Lines(const std::vector<LineChunk>& chunks, uint32_t rgb, double width)
    {
        QPainterPath path;
        for (const Pass& pass : Passes(2))
            for (const LineChunk& chunk : chunks) {
                if (!chunk.box.Intersects(pass.dataBox))
                    continue;
                path.moveTo(At(chunk.points.front(), pass.offset));
                for (size_t i = 1; i < chunk.points.size(); ++i)
                    path.lineTo(At(chunk.points[i], pass.offset));
            }
        m_p.strokePath(path, QPen(Rgb(rgb), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    }

    void GraticuleLines()
    {
        // GraticuleLabels computes the same step from the same arguments; change both together or
        // the marks no longer sit beside their lines.
        const double step = GraticuleStep(m_v.scaleLong, kGraticuleMinPixels);
        const GeoBox view = ViewBox(0);
        m_p.setPen(QPen(Rgb(kGraticuleRgb, kGraticuleAlpha), 1));
        // Counting in whole steps and multiplying avoids the rounding error that repeated adding
        // would build up. With a step of 30 and a west edge of -50, k starts at -1 and the first
        // line is at -30°.
        for (double k = std::ceil(view.west / step); k * step <= view.east; ++k) {
            const double x = m_v.LongToX(k * step);
            m_p.drawLine(QPointF(x, 0), QPointF(x, m_v.height));
        }
        // A view can reach past a pole, where there is no latitude to mark, so the range is held
        // to ±90.
        for (double k = std::ceil(std::max(view.south, -90.0) / step); k * step <= std::min(view.north, 90.0); ++k) {
            const double y = m_v.LatToY(k * step);
            m_p.drawLine(QPointF(0, y), QPointF(m_v.width, y));
        }
    }

    // Degree marks along the top and left edges, where places left room.
    void GraticuleLabels(LabelLayout& layout, const QFont& font, const QFontMetricsF& fm)
    {
        const double step = GraticuleStep(m_v.scaleLong, kGraticuleMinPixels);
        const GeoBox view = ViewBox(0);
        m_p.setFont(font);
        const auto label = [&](const QRectF& r, const QString& text) {
            // A mark whose rectangle isn't granted is left out, not moved. Text is drawn from its
            // baseline, hence the ascent added to the top.
            if (layout.TryTake(r))
                DrawHaloText(m_p, {r.left(), r.top() + fm.ascent()}, text, kGraticuleRgb);
        };
        for (double k = std::ceil(view.west / step); k * step <= view.east; ++k) {
            const QString text = QString::fromStdString(LongitudeLabel(k * step));
            label(QRectF(m_v.LongToX(k * step) + kLabelGap, 1, fm.horizontalAdvance(text), fm.height()), text);
        }
        for (double k = std::ceil(std::max(view.south, -90.0) / step); k * step <= std::min(view.north, 90.0); ++k) {
            const QString text = QString::fromStdString(LatitudeLabel(k * step));
            label(QRectF(kMargin, m_v.LatToY(k * step) + 1, fm.horizontalAdvance(text), fm.height()), text);
        }
    }

    // Labels places in the order they are visited, largest first, so a big city claims its room
    // before the towns around it. A place is drawn with both dot and name or not at all.
    void Places(const ::Places& places, LabelLayout& layout)
    {
        // Allows one label per 4000 pixels, but no fewer than four: 400 by 300 gives 30, while 100
        // by 100 gives 2 and is raised to 4.
        const int maxLabels = std::max(kMinLabels, m_v.width * m_v.height / kPixelsPerLabel);
        const std::array<const TextStyle*, 3> styles{&Styles().small, &Styles().town, &Styles().city};
        // Declared outside the loop so that the limits hold for the whole picture, not for each
        // shifted copy.
        int placed = 0, tried = 0;
        for (const Pass& pass : Passes(0)) {
            places.ForEachInside(pass.dataBox, [&](const Place& place) {
                // Returning false ends the visit, true goes on to the next place. Places that find
                // no room count as tried too, which bounds the work in crowded views.
                if (placed >= maxLabels || ++tried > kMaxCandidates)
                    return false;
                const QPointF at = At({place.lon, place.lat}, pass.offset);
                const QRectF dot(at.x() - kDotRadius, at.y() - kDotRadius, 2 * kDotRadius, 2 * kDotRadius);
                if (!layout.Free(dot))
                    return true;
                // Index into styles. Both thresholds are inclusive: 100000 people get the town
                // style, 1000000 the bold city style.
                const size_t size = place.population >= kCityPopulation   ? 2
                                    : place.population >= kTownPopulation ? 1
                                                                          : 0;
                const QString name = QString::fromUtf8(place.name.data(), static_cast<qsizetype>(place.name.size()));
                const QFontMetricsF& fm = styles[size]->metrics;
                const double w = fm.horizontalAdvance(name), h = fm.height();
                const QRectF right(dot.right() + kLabelGap, at.y() - h / 2, w, h);
                const QRectF left(dot.left() - kLabelGap - w, at.y() - h / 2, w, h);
                // The right side is preferred and the left is the fallback; with neither free the
                // place is skipped.
                const QRectF* label = layout.Free(right) ? &right : layout.Free(left) ? &left : nullptr;
                if (!label)
                    return true;
                // Nothing is reserved until dot and label are both known to fit, so a skipped
                // place blocks no room for later ones.
                layout.Reserve(dot);
                layout.Reserve(*label);
                ++placed;
                m_p.setPen(QPen(Rgb(kHaloRgb), 1));
                m_p.setBrush(Rgb(kPlaceRgb));
                m_p.drawEllipse(dot);
                m_p.setFont(styles[size]->font);
                DrawHaloText(m_p, {label->left(), label->top() + fm.ascent()}, name, kPlaceRgb);
                return true;
            });
        }
    }

    // The width is at least 42 pixels, leaving a short bar's text some room. Keep this in step
    // with DrawScaleBar, which draws without asking the layout.
    QRectF ScaleBarRect(const ScaleBar& bar, const QFontMetricsF& fm) const
    {
        return {kMargin, m_v.height - kMargin - fm.height() - 4, std::max(bar.pixels, 40.0) + 2, fm.height() + 4};
    }

    void DrawScaleBar(const ScaleBar& bar, const QFont& font, const QFontMetricsF& fm)
    {
        const double y = m_v.height - kMargin - 1;
        const double x0 = kMargin, x1 = kMargin + bar.pixels;
        // A wide light line goes under the thin dark one, giving the bar the same halo as the
        // text.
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
};

} // namespace

QImage MapRenderer::Render(const ViewFrame& view) const
{
    QImage image(view.width, view.height, QImage::Format_RGB32);
    // A new QImage holds uninitialised pixels, so this fill is required; whatever land leaves
    // uncovered stays sea.
    image.fill(Rgb(kSeaRgb));
    Painter painter(view, image);
    painter.Raw().setRenderHint(QPainter::Antialiasing);
    painter.Raw().setRenderHint(QPainter::TextAntialiasing);

    const DetailLevel& level = m_world.ForScale(view.scaleLong);
    painter.Land(level);
    painter.Lines(level.coast, kCoastRgb, kCoastWidth);
    painter.Lines(level.borders, kBorderRgb, kBorderWidth);

    const QFont& smallFont = Styles().small.font;
    const QFontMetricsF& smallMetrics = Styles().small.metrics;
    const ScaleBar bar = ChooseScaleBar(MetresPerPixel(view.scaleLong, view.centreLat), kScaleBarMaxPixels);
    const QRectF attribution = painter.AttributionRect(smallMetrics);
    LabelLayout layout(QRectF(0, 0, view.width, view.height));
    // The scale bar and attribution are drawn last and unconditionally, so their room is taken
    // before any place or degree mark can claim it.
    layout.Reserve(painter.ScaleBarRect(bar, smallMetrics));
    layout.Reserve(attribution);

    painter.GraticuleLines();
    // Places before degree marks: a city's name matters more.
    painter.Places(m_places, layout);
    painter.GraticuleLabels(layout, smallFont, smallMetrics);
    painter.DrawScaleBar(bar, smallFont, smallMetrics);
    painter.DrawAttribution(attribution, smallFont, smallMetrics);
    return image;
}
