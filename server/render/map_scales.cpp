#include "map_scales.h"

#include "number_text.h"

#include <cmath>
#include <numbers>

namespace {

constexpr double kSteps[] = {0.0005, 0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2,
                             0.5,    1,     2,     5,     10,   15,   30,   45,  90};
constexpr double kMetresPerDegree = 111319.49;
constexpr double kRoundFactors[] = {5, 2, 1};
constexpr double kMetresPerKilometre = 1000;

// Graticule values are multiples of a step: print them without float noise.
std::string degrees(double value)
{
    return formatDecimal(std::round(std::fabs(value) * 1e6) / 1e6) + "\u00B0";
}

} // namespace

double graticuleStep(double degreesPerPixel, double minPixels)
{
    for (const double step : kSteps)
        if (step >= degreesPerPixel * minPixels)
            return step;
    return kSteps[std::size(kSteps) - 1];
}

std::string latitudeLabel(double lat)
{
    const std::string text = degrees(lat);
    if (text == "0\u00B0")
        return text;
    return text + (lat > 0 ? "N" : "S");
}

std::string longitudeLabel(double lon)
{
    double wrapped = std::remainder(lon, 360.0);
    const std::string text = degrees(wrapped);
    if (text == "0\u00B0" || text == "180\u00B0")
        return text;
    return text + (wrapped > 0 ? "E" : "W");
}

ScaleBar chooseScaleBar(double metresPerPixel, double maxPixels)
{
    const double maxMetres = metresPerPixel * maxPixels;
    double decade = std::pow(10.0, std::floor(std::log10(maxMetres)));
    double metres = decade;
    for (const double f : kRoundFactors)
        if (f * decade <= maxMetres) {
            metres = f * decade;
            break;
        }
    ScaleBar bar;
    bar.metres = metres;
    bar.pixels = metres / metresPerPixel;
    bar.text = metres >= kMetresPerKilometre ? formatDecimal(metres / kMetresPerKilometre) + " km"
                                             : formatDecimal(metres) + " m";
    return bar;
}

double metresPerPixel(double degreesPerPixel, double lat)
{
    return degreesPerPixel * kMetresPerDegree * std::cos(lat * std::numbers::pi / 180.0);
}
