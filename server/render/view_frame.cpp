#include "view_frame.h"

#include "number_text.h"

#include <algorithm>
#include <cmath>
#include <numbers>

double published(double x)
{
    return parseDecimal(formatDecimal(x), x);
}

ViewFrame makeViewFrame(double lat, double lon, int32_t zoom, int32_t width, int32_t height)
{
    ViewFrame f;
    f.centreLat = published(std::clamp(lat, -kMaxCentreLat, kMaxCentreLat));
    double wrapped = std::fmod(lon + 180.0, 360.0);
    if (wrapped < 0)
        wrapped += 360.0;
    f.centreLon = published(wrapped - 180.0);
    f.zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    f.zoomOut = std::min(f.zoom * kZoomOutFactor, kMaxZoom);
    f.width = width;
    f.height = height;
    f.scaleLong = published(f.zoom * kDegreesPerZoomUnit);
    f.scaleLat = published(-f.scaleLong * std::cos(f.centreLat * std::numbers::pi / 180.0));
    f.west = published(f.centreLon - (width / 2) * f.scaleLong);
    f.north = published(f.centreLat - (height / 2) * f.scaleLat);
    return f;
}
