#pragma once

#include "geo_types.h"

// Douglas-Peucker: drops points closer than tolerance (degrees) to the kept
// line; both ends always stay. Tolerance 0 returns the line unchanged.
GeoLine simplifyLine(const GeoLine& line, double tolerance);
