#pragma once

#include "geo_types.h"
#include "view_frame.h"

#include <vector>

// The view's box in degrees, grown by marginPixels on every side.
GeoBox viewBox(const ViewFrame& view, double marginPixels);

// One copy of the world shifted by whole turns, for views across ±180°.
struct ViewPass {
    double offset;  // degrees added to data longitudes
    GeoBox dataBox; // the view in data longitudes
};

std::vector<ViewPass> viewPasses(const ViewFrame& view, double marginPixels);
