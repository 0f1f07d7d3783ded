#pragma once

#include <cstdint>

// Size of the map area, and of every image the service is asked to draw.
inline constexpr int kMapWidth = 400;
inline constexpr int kMapHeight = 300;

// d / s, or 0 when s is exactly 0 (no view read yet).
double safeRatio(double s, double d);

// A map's geometry: its centre and zoom, the degrees at its top-left pixel and per pixel,
// and the widest zoom the service offers around it.
struct MapView {
    double centreLat = 0;
    double centreLon = 0;
    double west = 0;
    double north = 0;
    double scaleLat = 0;
    double scaleLon = 0;
    int32_t zoomOut = 0;
    int32_t zoomCurrent = 0;

    double pixelToLat(int32_t y) const;
    double pixelToLon(int32_t x) const;
    int32_t latToPixelY(double lat) const;
    int32_t lonToPixelX(double lon) const;
};
