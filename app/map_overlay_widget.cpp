#include "map_overlay_widget.h"

#include "gesture.h"

#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <optional>

namespace {

const QColor kMarkerColor(255, 255, 0);
const QColor kSelectedMarkerColor(255, 0, 0);
const QColor kMarkerOutline(0, 0, 0);
constexpr int kMarkerSide = 2 * PointOverlay::kMarkerRadius;
constexpr int kFocusFrameWidth = 2;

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

// Assistive tools see the map area as a canvas they can focus, not as a blank filler.
QAccessibleInterface* mapAreaAccessible(const QString& className, QObject* object)
{
    if (className != QLatin1String("MapOverlayWidget") || !object->isWidgetType())
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Canvas);
}

} // namespace

MapOverlayWidget::MapOverlayWidget(QWidget* parent)
    : QWidget(parent), m_markerImage(markerImage(kMarkerColor)),
      m_selectedMarkerImage(markerImage(kSelectedMarkerColor))
{
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(mapAreaAccessible);
        return true;
    }();
    Q_UNUSED(accessibleInstalled);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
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
    if (m_focusFrameVisible) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), kFocusFrameWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(rect()).adjusted(kFocusFrameWidth / 2.0, kFocusFrameWidth / 2.0,
                                                 -kFocusFrameWidth / 2.0, -kFocusFrameWidth / 2.0));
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

void MapOverlayWidget::keyPressEvent(QKeyEvent* event)
{
    // Ctrl and Alt belong to shortcuts; Shift and the keypad are how "+" is typed.
    const bool plainKey = !(event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier));
    std::optional<KeyStep> step;
    if (plainKey) {
        switch (event->key()) {
        case Qt::Key_Left:
            step = KeyStep::PanLeft;
            break;
        case Qt::Key_Right:
            step = KeyStep::PanRight;
            break;
        case Qt::Key_Up:
            step = KeyStep::PanUp;
            break;
        case Qt::Key_Down:
            step = KeyStep::PanDown;
            break;
        // "=" is "+" without Shift on many keyboards.
        case Qt::Key_Plus:
        case Qt::Key_Equal:
            step = KeyStep::ZoomIn;
            break;
        case Qt::Key_Minus:
            step = KeyStep::ZoomOut;
            break;
        default:
            break;
        }
    }
    if (!step) {
        // Escape and the rest go on to the window.
        QWidget::keyPressEvent(event);
        return;
    }
    emit keyStepRequested(*step);
}

void MapOverlayWidget::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    // Only focus that came by the keyboard is framed: a click keeps the picture as it is.
    const Qt::FocusReason reason = event->reason();
    m_focusFrameVisible = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                          reason == Qt::ShortcutFocusReason;
    update();
}

void MapOverlayWidget::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    m_focusFrameVisible = false;
    update();
}
