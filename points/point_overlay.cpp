#include "point_overlay.h"

#include "errors.h"

#include <algorithm>

namespace {

// A turn of longitude: the map repeats the world every this many degrees.
constexpr double kTurn = 360;

// Whether a marker at column x shows on the map area, whole or in part.
bool showsColumn(int32_t x)
{
    return x > -PointOverlay::kMarkerRadius && x < kMapWidth + PointOverlay::kMarkerRadius;
}

// The column the map shows the longitude at: a view across the date line shows a point
// a turn away from the longitude it was given.
int32_t markerX(const MapView& view, double lon)
{
    const int32_t x = view.lonToPixelX(lon);
    if (showsColumn(x))
        return x;
    for (const double turn : {kTurn, -kTurn}) {
        try {
            const int32_t wrapped = view.lonToPixelX(lon + turn);
            if (showsColumn(wrapped))
                return wrapped;
        } catch (const MathError&) {
            // A turn too far for this scale: the point stays where it was.
        }
    }
    return x;
}

} // namespace

void PointOverlay::layout(const PointTable& table, const MapView& view, int32_t selectedPoint)
{
    m_markers.clear();
    for (int i = 1; i <= PointTable::kSlots; ++i) {
        if (!table.inUse(i))
            continue;
        const PointOfInterest& p = table.slot(i);
        try {
            const int32_t y = view.latToPixelY(p.lat);
            const int32_t x = markerX(view, p.lon);
            m_markers.push_back({p.id, x, y, p.id == selectedPoint});
        } catch (const MathError&) {
            // A point the view cannot place is simply not shown; the others still are.
        }
    }
}

int32_t PointOverlay::pointAt(int32_t x, int32_t y) const
{
    for (const Marker& m : m_markers)
        if (hitsMarker(m.x, m.y, x, y))
            return m.id;
    return 0;
}

void PointOverlay::forget(int32_t id)
{
    std::erase_if(m_markers, [id](const Marker& m) { return m.id == id; });
}

void PointOverlay::forgetAll()
{
    m_markers.clear();
}

bool PointOverlay::hitsMarker(int32_t cx, int32_t cy, int32_t px, int32_t py)
{
    // Doubled coordinates keep the pixel centre (p + 0.5) whole; 64-bit so positions near
    // the 32-bit limits cannot overflow. The doubled offsets are odd, so no centre lies
    // exactly on the circle and "<=" and "<" accept the same pixels.
    const int64_t dx = 2 * (int64_t{px} - cx) + 1;
    const int64_t dy = 2 * (int64_t{py} - cy) + 1;
    constexpr int64_t diameter = 2 * kMarkerRadius;
    if (dx < -diameter || dx > diameter || dy < -diameter || dy > diameter)
        return false;
    return dx * dx + dy * dy <= diameter * diameter;
}

std::vector<MarkerSpan> PointOverlay::markerSpans()
{
    std::vector<MarkerSpan> spans;
    for (int32_t dy = -kMarkerRadius; dy < kMarkerRadius; ++dy) {
        int32_t first = kMarkerRadius;
        int32_t last = -kMarkerRadius - 1;
        for (int32_t dx = -kMarkerRadius; dx < kMarkerRadius; ++dx) {
            if (!hitsMarker(0, 0, dx, dy))
                continue;
            first = std::min(first, dx);
            last = std::max(last, dx);
        }
        if (first <= last)
            spans.push_back({dy, first, last});
    }
    return spans;
}
