/*
 * Turns a press and release into the next centre and zoom: a short move recentres, a move left or
 * up zooms out, and the rest zooms in on the rectangle. decideRelease tests them in that order, so
 * the zoom-in steps can count on the release being neither left of nor above the press.
 */
#include "gesture.h"

#include "checked_math.h"
#include "number_text.h"

#include <algorithm>
#include <cmath>

namespace {

// 64-bit, so that distances between extreme 32-bit positions do not overflow.
int64_t distance(int32_t a, int32_t b)
{
    const int64_t d = int64_t{a} - int64_t{b};
    return d < 0 ? -d : d;
}

// The middle of [from, to] with an odd span rounded towards `to`; always within int32.
int32_t midpointTowards(int32_t from, int32_t to)
{
    // Needs from <= to. From 10 to 15 the distance is 5, half is 2, and the result is 13.
    return static_cast<int32_t>(int64_t{to} - distance(from, to) / 2);
}

int32_t spanZoom(double from, double to)
{
    return roundToInt(checkedDiv(std::fabs(checkedSub(to, from)), kZoomSpanUnit));
}

} // namespace

double clampLatitude(double lat)
{
    return std::clamp(lat, -kMaxCentreLatitude, kMaxCentreLatitude);
}

GestureResult decideRelease(const MapView& view, int32_t downX, int32_t downY, int32_t x, int32_t y)
{
    const bool drag = distance(downX, x) > kClickTolerance || distance(downY, y) > kClickTolerance;
    if (!drag)
        return {GestureKind::Click, clampLatitude(view.pixelToLat(y)), view.pixelToLon(x),
                view.zoomCurrent};

    if (x < downX || y < downY)
        return {GestureKind::ZoomOut, clampLatitude(view.centreLat), view.centreLon, view.zoomOut};

    const int32_t latZoom = spanZoom(view.pixelToLat(downY), view.pixelToLat(y));
    const int32_t longZoom = spanZoom(view.pixelToLon(downX), view.pixelToLon(x));
    const int32_t zoom = std::max({latZoom, longZoom, kMinimumZoom});
    return {GestureKind::ZoomIn, clampLatitude(view.pixelToLat(midpointTowards(downY, y))),
            view.pixelToLon(midpointTowards(downX, x)), zoom};
}

BandRect normalizedBand(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    return {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

int32_t clampToArea(int32_t v, int32_t size)
{
    // The lower bound is applied last: size -5 and v 10 give -5, then 0.
    return std::max(0, std::min(v, size));
}
