#pragma once

#include "map_view.h"

#include <string>

// The view's centre as "lat, long", each in the decimal form the points text writes.
std::string centreText(const MapView& view);
