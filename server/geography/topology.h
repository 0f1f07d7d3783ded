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

// A LineString or MultiLineString: each line its arcs in order (joined as a ring's are).
struct TopoLines {
    std::vector<ArcRing> lines;
};

// A TopoJSON topology with its arcs decoded to degrees.
struct Topology {
    std::vector<GeoLine> arcs;
    std::map<std::string, std::vector<TopoGeometry>> objects;  // the areas
    std::map<std::string, std::vector<TopoLines>> lineObjects; // the lines, by the same names
};

// Reads the topology; Polygon and MultiPolygon geometries go to objects, LineString and
// MultiLineString ones to lineObjects, others are left out.
// MapDataError when the text is not a topology.
Topology parseTopology(std::string_view json);

size_t arcIndex(int32_t ref);

// The ring's points, arcs joined end to start (each shared point once).
GeoLine ringPoints(const std::vector<GeoLine>& arcs, const ArcRing& ring);
