#pragma once

#include "geo_types.h"
#include "topology.h"

#include <vector>

// A lake ring or a run of a river, with its box for culling and the extent of
// the whole lake or river it belongs to, by which a view judges whether it
// matters at its scale.
struct WaterPiece {
    GeoBox box;
    double extent = 0; // degrees: a lake's larger side, a river's length
    GeoLine points;
};

// Lakes and rivers simplified for one range of scales, each list largest first,
// so a view stops at the first piece too small for it.
struct WaterLevel {
    double tolerance = 0; // degrees a simplified line may stray
    std::vector<WaterPiece> lakes;  // rings, an island in a lake as a ring of its own (even-odd)
    std::vector<WaterPiece> rivers; // runs of at most a few dozen points
};

// Whether a lake whose larger side, or a river whose length, is extent degrees
// matters in a view of this scale: a lake from a few pixels across, a river from
// a good stretch long, and rivers only from continent scale in (on a view of the
// whole world they would be noise) down to country scale (closer in, their
// generalised course would lie visibly off the real one).
bool lakeShows(double extent, double degreesPerPixel);
bool riverShows(double extent, double degreesPerPixel);

// Lakes and large rivers, prepared once so that drawing a view only touches the
// pieces inside it.
class Water {
public:
    // Needs the area object "lakes" and the line object "rivers"; MapDataError
    // when one is missing.
    static Water build(const Topology& topology);

    // The coarsest level whose simplification stays under 3/4 of a pixel.
    const WaterLevel& forScale(double degreesPerPixel) const;

    const std::vector<WaterLevel>& levels() const { return m_levels; }

private:
    std::vector<WaterLevel> m_levels;
};
