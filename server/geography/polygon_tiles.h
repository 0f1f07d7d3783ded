#pragma once

#include "geo_types.h"

#include <cstddef>
#include <span>
#include <vector>

// Filled area cut into square-ish tiles, each holding its rings clipped to
// the tile's box, so drawing a view touches only the tiles it overlaps.
// Rings are meant for even-odd filling; tiles do not overlap.
struct PolygonTile {
    GeoBox box;
    std::vector<GeoLine> rings;
};

// Splits the box in four until a tile holds at most maxPoints points or is
// no wider than minSide degrees.
std::vector<PolygonTile> tilePolygons(const std::vector<GeoLine>& rings, const GeoBox& world,
                                      size_t maxPoints, double minSide);

// Sutherland-Hodgman: the ring cut to the box (may keep zero-width bridges
// along the box edge, harmless when filling).
GeoLine clipRing(std::span<const GeoPoint> ring, const GeoBox& box);
// Same, with the ring's box already known.
GeoLine clipRing(std::span<const GeoPoint> ring, const GeoBox& box, const GeoBox& ringBox);
