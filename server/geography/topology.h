#pragma once

#include "geo_types.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// Rings as arc references: i is arc i forwards, ~i (negative) arc i backwards.
using ArcRing = std::vector<int32_t>;
using ArcPolygon = std::vector<ArcRing>;

struct TopoGeometry {
    std::string name;
    std::vector<ArcPolygon> polygons;
};

// A TopoJSON topology with its arcs decoded to degrees.
struct Topology {
    std::vector<GeoLine> arcs;
    std::map<std::string, std::vector<TopoGeometry>> objects;
};

// Reads the topology; only Polygon and MultiPolygon geometries are kept.
// MapDataError when the text is not a topology.
Topology parseTopology(std::string_view json);

size_t arcIndex(int32_t ref);

// The ring's points, arcs joined end to start (each shared point once).
GeoLine ringPoints(const std::vector<GeoLine>& arcs, const ArcRing& ring);
