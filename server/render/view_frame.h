#pragma once

#include <cstdint>

// Degrees of longitude per pixel for zoom 1.
inline constexpr double kDegreesPerZoomUnit = 1.0 / 1048576.0;
// The client's map area is this wide; at the largest zoom it spans the whole turn.
inline constexpr int32_t kMapAreaWidth = 400;

// Limits of what the service draws.
inline constexpr int32_t kMinZoom = 20;
inline constexpr int32_t kMaxZoom = 943719;
static_assert(kMaxZoom * kDegreesPerZoomUnit * kMapAreaWidth >= 360.0 &&
                  (kMaxZoom - 1) * kDegreesPerZoomUnit * kMapAreaWidth < 360.0,
              "the largest zoom is the first to show the whole world across the map area");
inline constexpr int32_t kZoomOutFactor = 2;
inline constexpr double kMaxCentreLat = 85.0;
inline constexpr int32_t kMaxImageSide = 4096;

// One drawn view. Every number is already in its published form: the value
// the client reads back from the page text, so client and renderer agree exactly.
// Pixel x's centre shows longitude west + x * scaleLong, pixel y's centre
// latitude north + y * scaleLat (scaleLat < 0: north up).
struct ViewFrame {
    double centreLat = 0;
    double centreLon = 0;
    int32_t zoom = 0;
    int32_t zoomOut = 0;
    int32_t width = 0;
    int32_t height = 0;
    double scaleLong = 0;
    double scaleLat = 0;
    double west = 0;
    double north = 0;

    // Painter coordinates (pixel edges at integers) of a position.
    double longToX(double lon) const { return (lon - west) / scaleLong + 0.5; }
    double latToY(double lat) const { return (lat - north) / scaleLat + 0.5; }
    double XToLong(double x) const { return west + (x - 0.5) * scaleLong; }
    double YToLat(double y) const { return north + (y - 0.5) * scaleLat; }
};

// Rounds x to the value its decimal text stands for.
double published(double x);

// Clamps the centre and a zoom below the smallest into the drawable range, wraps the longitude into
// [-180, 180) and derives scales and edges. Size must already be valid.
ViewFrame makeViewFrame(double lat, double lon, int32_t zoom, int32_t width, int32_t height);
