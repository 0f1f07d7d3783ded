/*
 * Turns a key step into a centre and zoom. A pan becomes a click away from the centre pixel and
 * goes through decideRelease; a zoom is worked out here from the view's own zoom values.
 */
#include "key_navigation.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace {

// The pixel the service draws the centre on.
constexpr int32_t kCentreX = kMapWidth / 2;
constexpr int32_t kCentreY = kMapHeight / 2;

constexpr int32_t kPanX = kMapWidth / kPanDivisor;
constexpr int32_t kPanY = kMapHeight / kPanDivisor;

// Whole pixels only, or a step would come out a pixel short.
static_assert(kMapWidth % kPanDivisor == 0 && kMapHeight % kPanDivisor == 0);

constexpr KeyGesture clickAt(int32_t x, int32_t y)
{
    // Press and release coincide, so decideRelease takes it as a click, not a drag.
    return {x, y, x, y};
}

int32_t zoomedIn(int32_t zoom)
{
    // 100 becomes 50 and 30 stops at 20; a zoom already under the minimum, such as 10, stays 10
    // instead of growing.
    return std::max(zoom / kKeyZoomFactor, std::min(zoom, kMinimumZoom));
}

int32_t zoomedOut(const MapView& view)
{
    const int64_t doubled = int64_t{view.zoomCurrent} * kKeyZoomFactor;
    // With zoom 100, a ZoomOut of 150 limits the doubled 200 to 150, while one of 80 lies below
    // the zoom and is ignored, giving 200.
    const int64_t widest =
        view.zoomOut >= view.zoomCurrent ? view.zoomOut : std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(std::max(std::min(doubled, widest), int64_t{view.zoomCurrent}));
}

} // namespace

KeyGesture panClick(KeyStep pan)
{
    switch (pan) {
    case KeyStep::PanLeft:
        return clickAt(kCentreX - kPanX, kCentreY);
    case KeyStep::PanRight:
        return clickAt(kCentreX + kPanX, kCentreY);
    case KeyStep::PanUp:
        return clickAt(kCentreX, kCentreY - kPanY);
    case KeyStep::PanDown:
        return clickAt(kCentreX, kCentreY + kPanY);
    case KeyStep::ZoomIn:
    case KeyStep::ZoomOut:
        break;
    }
    throw std::invalid_argument("not a pan");
}

GestureResult decideKeyStep(const MapView& view, KeyStep step)
{
    const double lat = clampLatitude(view.centreLat);
    if (step == KeyStep::ZoomIn)
        return {GestureKind::ZoomIn, lat, view.centreLon, zoomedIn(view.zoomCurrent)};
    if (step == KeyStep::ZoomOut)
        return {GestureKind::ZoomOut, lat, view.centreLon, zoomedOut(view)};
    const KeyGesture g = panClick(step);
    return decideRelease(view, g.downX, g.downY, g.x, g.y);
}
