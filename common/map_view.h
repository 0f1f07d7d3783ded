#pragma once

#include <cstdint>
#include <string>

// d / s, or 0 when s is exactly 0 (no view read yet).
double SafeRatio(double s, double d);

// The view read from the last map page. Texts are the page's raw bytes.
struct MapView {
    double cLat = 0;
    double cLong = 0;
    double cWest = 0;
    double cNorth = 0;
    double ScaleLat = 0;
    double ScaleLong = 0;
    int32_t ZoomOut = 0;
    int32_t ZoomCurrent = 0;
    std::string Retriever;
    std::string imagename;

    double PixelToLat(int32_t y) const;
    double PixelToLong(int32_t x) const;
    int32_t LatToPixelY(double lat) const;
    int32_t LongToPixelX(double lon) const;
};
