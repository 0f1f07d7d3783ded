#pragma once

#include "geo_types.h"
#include "polygon_tiles.h"
#include "topology.h"

#include <string>
#include <vector>

// A run of a line (coast or border) with its box, for culling.
struct LineChunk {
    GeoBox box;
    GeoLine points;
};

// A land ring whole, with its box, for culling.
struct LandRing {
    GeoBox box;
    GeoLine points;
};

// The world simplified for one range of scales.
struct DetailLevel {
    double tolerance = 0; // degrees a simplified line may stray
    // Fine levels cut land into tiles, so a street-scale view clips only what it
    // touches; coarse ones keep whole rings, which fill far faster than the many
    // pieces and tile edges of a view over a continent. One of the two is filled.
    std::vector<PolygonTile> land;
    std::vector<LandRing> wholeLand;
    std::vector<LineChunk> coast;
    std::vector<LineChunk> borders;
};

// Whether a level simplified by tolerance degrees may draw a view of degreesPerPixel:
// while it strays less than 3/4 of a pixel.
bool levelServes(double tolerance, double degreesPerPixel);
// The finest scale, in degrees per pixel, that a level simplified by tolerance serves:
// what is too small to show there shows in none of the views it draws.
double finestScale(double tolerance);

// A line cut into runs of a few dozen points, so a view culls runs by their boxes, not
// whole coasts or rivers; neighbouring runs share their end point.
std::vector<GeoLine> runsOf(const GeoLine& line);

// Land, coastlines and country borders, prepared once so that drawing a view
// only touches the pieces inside it.
class WorldMap {
public:
    // Needs the objects "land" and "countries"; MapDataError when one is missing.
    static WorldMap build(const Topology& topology);

    // The coarsest level whose simplification stays under 3/4 of a pixel.
    const DetailLevel& forScale(double degreesPerPixel) const;

    const std::vector<DetailLevel>& levels() const { return m_levels; }

private:
    std::vector<DetailLevel> m_levels;
};
