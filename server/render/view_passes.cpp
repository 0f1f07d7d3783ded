/*
 * Finds which copies of the world a view touches, by moving its box a turn either way and keeping
 * what meets [-180, 180].
 */
#include "view_passes.h"

GeoBox viewBox(const ViewFrame& v, double marginPixels)
{
    const double x0 = -marginPixels, x1 = v.width + marginPixels;
    const double y0 = -marginPixels, y1 = v.height + marginPixels;
    return {v.XToLong(x0), v.YToLat(y1), v.XToLong(x1), v.YToLat(y0)};
}

std::vector<ViewPass> viewPasses(const ViewFrame& v, double marginPixels)
{
    const GeoBox view = viewBox(v, marginPixels);
    std::vector<ViewPass> passes;
    for (const double offset : {-360.0, 0.0, 360.0}) {
        // A view from 170 to 190 passes twice: as itself, and at offset 360 as -190 to -170.
        const GeoBox data{view.west - offset, view.south, view.east - offset, view.north};
        if (data.east >= -180 && data.west <= 180)
            passes.push_back({offset, data});
    }
    return passes;
}
