#include "map_overlay_widget.h"

#include "gesture.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace {

const QColor kMarkerColor(255, 255, 0);
const QColor kSelectedMarkerColor(255, 0, 0);
const QColor kMarkerOutline(0, 0, 0);
constexpr int kMarkerSide = 2 * PointOverlay::kMarkerRadius;

// The hit area filled with `fill`; its pixels next to a pixel outside it form the outline.
QImage markerImage(const QColor& fill)
{
    const std::vector<MarkerSpan> spans = PointOverlay::markerSpans();
    const auto covers = [&spans](int32_t dx, int32_t dy) {
        return std::any_of(spans.begin(), spans.end(), [dx, dy](const MarkerSpan& s) {
            return s.dy == dy && s.firstDx <= dx && dx <= s.lastDx;
        });
    };
    QImage image(kMarkerSide, kMarkerSide, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    constexpr int32_t r = PointOverlay::kMarkerRadius;
    for (const MarkerSpan& span : spans) {
        for (int32_t dx = span.firstDx; dx <= span.lastDx; ++dx) {
            const bool edge = !covers(dx - 1, span.dy) || !covers(dx + 1, span.dy) ||
                              !covers(dx, span.dy - 1) || !covers(dx, span.dy + 1);
            image.setPixelColor(dx + r, span.dy + r, edge ? kMarkerOutline : fill);
        }
    }
    return image;
}

} // namespace

MapOverlayWidget::MapOverlayWidget(QWidget* parent)
    : QWidget(parent), m_markerImage(markerImage(kMarkerColor)),
      m_selectedMarkerImage(markerImage(kSelectedMarkerColor))
{
    setMouseTracking(true);
    // The menu opens from the right-button release, after the anchor is stored.
    setContextMenuPolicy(Qt::PreventContextMenu);
}

void MapOverlayWidget::setMarkers(std::vector<Marker> markers)
{
    m_markers = std::move(markers);
    update();
}

void MapOverlayWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    constexpr int32_t r = PointOverlay::kMarkerRadius;
    for (const Marker& marker : m_markers) {
        // Markers lie anywhere in the int range; the image is placed in 64 bits and
        // skipped when it cannot show.
        const int64_t left = int64_t{marker.x} - r;
        const int64_t top = int64_t{marker.y} - r;
        if (left + kMarkerSide <= 0 || top + kMarkerSide <= 0 || left > width() || top > height())
            continue;
        painter.drawImage(QPoint(static_cast<int>(left), static_cast<int>(top)),
                          marker.selected ? m_selectedMarkerImage : m_markerImage);
    }
    if (!m_bandVisible)
        return;
    const BandRect band =
        normalizedBand(m_bandStart.x(), m_bandStart.y(), m_bandEnd.x(), m_bandEnd.y());
    if (band.right > band.left && band.bottom > band.top) {
        QPen pen(Qt::black);
        pen.setDashPattern({1, 1});
        pen.setCosmetic(true);
        painter.setPen(pen);
        painter.drawRect(band.left, band.top, band.right - band.left - 1,
                         band.bottom - band.top - 1);
    }
}

void MapOverlayWidget::mousePressEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    m_bandStart = m_bandEnd = p;
    m_bandVisible = event->button() == Qt::LeftButton;
    if (m_bandVisible)
        update();
    emit pressed(event->button(), p);
}

void MapOverlayWidget::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint raw = event->position().toPoint();
    const QPoint p(clampToArea(raw.x(), width()), clampToArea(raw.y(), height()));
    if (event->buttons() & Qt::LeftButton) {
        m_bandEnd = p;
        m_bandVisible = true;
        update();
    }
    emit moved(event->buttons(), p);
}

void MapOverlayWidget::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    const Qt::MouseButton button = event->button();
    if (button == Qt::LeftButton) {
        m_bandVisible = false;
        update();
    }
    if (button != Qt::LeftButton && !rect().contains(p))
        return;
    if (button == Qt::RightButton)
        emit menuRequested(p);
    else
        emit released(button, p);
}

void MapOverlayWidget::wheelEvent(QWheelEvent* event)
{
    // The map never turns with the wheel; the window decides where the turn goes, also
    // for turns sent here directly, which Qt would not pass on by itself.
    if (parentWidget())
        QCoreApplication::sendEvent(parentWidget(), event);
}
