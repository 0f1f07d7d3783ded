#pragma once

#include <string>

// Spacing of graticule lines: the smallest round step (degrees) at least minPixels apart.
double graticuleStep(double degreesPerPixel, double minPixels);

// "47.5°N", "19°E", "0°": a graticule value with its hemisphere; longitudes wrapped to ±180.
std::string latitudeLabel(double lat);
std::string longitudeLabel(double lon);

struct ScaleBar {
    double metres = 0;
    double pixels = 0;
    std::string text; // "500 m", "20 km"
};

// The longest 1-2-5 round distance that fits in maxPixels.
ScaleBar chooseScaleBar(double metresPerPixel, double maxPixels);

// Ground metres per pixel along a parallel at the latitude.
double metresPerPixel(double degreesPerPixel, double lat);
