/*
 * Maps pixels to degrees as edge plus pixel times scale, and degrees back to pixels by dividing
 * the offset by the scale and rounding; safeRatio takes the divisor first.
 */
#include "map_view.h"

#include "checked_math.h"
#include "number_text.h"

double safeRatio(double s, double d)
{
    return s == 0.0 ? 0.0 : checkedDiv(d, s);
}

double MapView::pixelToLat(int32_t y) const
{
    return checkedAdd(north, checkedMul(y, scaleLat));
}

double MapView::pixelToLon(int32_t x) const
{
    return checkedAdd(west, checkedMul(x, scaleLon));
}

int32_t MapView::latToPixelY(double lat) const
{
    return roundToInt(safeRatio(scaleLat, checkedSub(lat, north)));
}

int32_t MapView::lonToPixelX(double lon) const
{
    return roundToInt(safeRatio(scaleLon, checkedSub(lon, west)));
}
