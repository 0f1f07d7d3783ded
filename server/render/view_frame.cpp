#include "view_frame.h"

#include "number_text.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double kPoleLat = 90;
// Rows never shorter than a degree's height along this parallel: the whole
// world then fits a 4:3 picture with narrow bands beyond the poles, and keeps
// the shapes of an atlas's world map (midway between equator and pole).
constexpr double kWidestParallel = 45;

double cosDegrees(double deg)
{
    return std::cos(deg * std::numbers::pi / 180.0);
}

// A row's height per degree of longitude: that of the centre's parallel, so a
// view keeps the shapes around its centre. A view within its half height (at
// square degrees) of a pole takes the parallel where it would just reach the
// pole, as its centre's stands for little of what it shows; a view taller than
// the world lets the world fill its height, though never flatter than kWidestParallel.
double rowRatio(double centreLat, double halfHeight)
{
    const double limit = std::max(0.0, kPoleLat - halfHeight);
    const double flattest =
        halfHeight > kPoleLat ? std::max(kPoleLat / halfHeight, cosDegrees(kWidestParallel)) : 1.0;
    return std::min(cosDegrees(std::clamp(centreLat, -limit, limit)), flattest);
}

} // namespace

double published(double x)
{
    return parseDecimal(formatDecimal(x), x);
}

ViewFrame makeViewFrame(double lat, double lon, int32_t zoom, int32_t width, int32_t height)
{
    ViewFrame f;
    double wrapped = std::fmod(lon + 180.0, 360.0);
    if (wrapped < 0)
        wrapped += 360.0;
    f.centreLon = published(wrapped - 180.0);
    f.zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    f.zoomOut = std::min(f.zoom * kZoomOutFactor, kMaxZoom);
    f.width = width;
    f.height = height;
    f.scaleLong = published(f.zoom * kDegreesPerZoomUnit);
    // A view that can stay inside the world does: its centre moves off the pole
    // until its edge reaches it, so no band beyond a pole takes the picture.
    const double halfHeight = (height / 2) * f.scaleLong;
    const double centre = std::clamp(lat, -kMaxCentreLat, kMaxCentreLat);
    const double reach = std::max(0.0, kPoleLat - halfHeight * rowRatio(centre, halfHeight));
    f.centreLat = published(std::clamp(centre, -reach, reach));
    f.scaleLat = published(-f.scaleLong * rowRatio(f.centreLat, halfHeight));
    f.west = published(f.centreLon - (width / 2) * f.scaleLong);
    f.north = published(f.centreLat - (height / 2) * f.scaleLat);
    return f;
}
