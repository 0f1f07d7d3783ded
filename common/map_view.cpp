/*
 * Pixels are multiplied by the scale and added to the west or north edge; the way back subtracts
 * the edge, divides by the scale and rounds.
 */
#include "map_view.h"

#include "checked_math.h"
#include "number_text.h"

double SafeRatio(double s, double d)
{
    // The divisor is the first argument: SafeRatio(0.5, 10) is 20.
    return s == 0.0 ? 0.0 : CheckedDiv(d, s);
}

double MapView::PixelToLat(int32_t y) const
{
    return CheckedAdd(cNorth, CheckedMul(y, ScaleLat));
}

double MapView::PixelToLong(int32_t x) const
{
    return CheckedAdd(cWest, CheckedMul(x, ScaleLong));
}

int32_t MapView::LatToPixelY(double lat) const
{
    return RoundToInt(SafeRatio(ScaleLat, CheckedSub(lat, cNorth)));
}

int32_t MapView::LongToPixelX(double lon) const
{
    return RoundToInt(SafeRatio(ScaleLong, CheckedSub(lon, cWest)));
}
