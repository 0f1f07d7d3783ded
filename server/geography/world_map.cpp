#include "world_map.h"

#include "antimeridian.h"
#include "line_simplify.h"
#include "server_errors.h"

#include <algorithm>
#include <future>
#include <set>

namespace {

// Simplification per level, in degrees; level 0 keeps the data as it is.
constexpr double kLevelTolerances[] = {0, 0.002, 0.008, 0.032, 0.064, 0.128, 0.256, 0.512};
// From this simplification on, views span so many degrees that whole rings fill
// faster than tiles, and so few pixels that no ring outgrows the painter's range.
constexpr double kWholeRingTolerance = 0.032;
constexpr double kMaxStrayPixels = 0.75;
constexpr size_t kMaxTilePoints = 256;
constexpr double kMinTileSide = 1.0 / 64;
constexpr size_t kMaxChunkPoints = 64;
constexpr GeoBox kWorld{-180, -90, 180, 90};

const std::vector<TopoGeometry>& object(const Topology& topology, const std::string& name)
{
    const auto it = topology.objects.find(name);
    if (it == topology.objects.end())
        throw MapDataError("topology has no object \"" + name + "\"");
    return it->second;
}

std::set<size_t> arcsOf(const TopoGeometry& g)
{
    std::set<size_t> arcs;
    for (const ArcPolygon& polygon : g.polygons)
        for (const ArcRing& ring : polygon)
            for (const int32_t ref : ring)
                arcs.insert(arcIndex(ref));
    return arcs;
}

// A level serves views of at least tolerance / kMaxStrayPixels degrees per pixel: islands,
// lakes and line pieces smaller than that fit inside one pixel in every one of them.
bool belowAPixel(const GeoLine& line, double tolerance)
{
    const double pixel = finestScale(tolerance);
    const GeoBox box = boxOf(line);
    return box.east - box.west < pixel && box.north - box.south < pixel;
}

void addRunChunks(const GeoLine& line, std::vector<LineChunk>& out)
{
    for (GeoLine& run : runsOf(line)) {
        const GeoBox box = boxOf(run);
        out.push_back({box, std::move(run)});
    }
}

void addChunks(const GeoLine& line, double tolerance, std::vector<LineChunk>& out)
{
    if (belowAPixel(line, tolerance))
        return;
    for (const GeoLine& run : splitLineAtAntimeridian(line))
        addRunChunks(run, out);
}

struct Sources {
    const std::vector<TopoGeometry>* land;
    std::set<size_t> coastArcs;
    std::set<size_t> borderArcs;
};

DetailLevel buildLevel(const Topology& topology, const Sources& sources, double tolerance)
{
    std::vector<GeoLine> arcs;
    arcs.reserve(topology.arcs.size());
    for (const GeoLine& arc : topology.arcs)
        arcs.push_back(simplifyLine(arc, tolerance));

    DetailLevel level;
    level.tolerance = tolerance;
    std::vector<GeoLine> rings;
    for (const TopoGeometry& g : *sources.land)
        for (const ArcPolygon& polygon : g.polygons)
            for (const ArcRing& ring : polygon) {
                const GeoLine points = ringPoints(arcs, ring);
                if (belowAPixel(points, tolerance))
                    continue;
                for (GeoLine& piece : splitRingAtAntimeridian(points))
                    rings.push_back(std::move(piece));
            }
    if (tolerance >= kWholeRingTolerance) {
        for (GeoLine& ring : rings) {
            const GeoBox box = boxOf(ring);
            level.wholeLand.push_back({box, std::move(ring)});
        }
    } else {
        level.land = tilePolygons(rings, kWorld, kMaxTilePoints, std::max(kMinTileSide, tolerance * 8));
    }
    for (const size_t a : sources.coastArcs)
        addChunks(arcs[a], tolerance, level.coast);
    for (const size_t a : sources.borderArcs)
        addChunks(arcs[a], tolerance, level.borders);
    return level;
}

} // namespace

WorldMap WorldMap::build(const Topology& topology)
{
    Sources sources{&object(topology, "land"), {}, {}};
    for (const TopoGeometry& g : *sources.land) {
        const std::set<size_t> arcs = arcsOf(g);
        sources.coastArcs.insert(arcs.begin(), arcs.end());
    }
    // An arc two countries share is a border between them.
    std::set<size_t> seen;
    for (const TopoGeometry& country : object(topology, "countries"))
        for (const size_t a : arcsOf(country))
            if (!seen.insert(a).second)
                sources.borderArcs.insert(a);

    std::vector<std::future<DetailLevel>> pending;
    for (const double tolerance : kLevelTolerances)
        pending.push_back(std::async(std::launch::async, buildLevel, std::cref(topology),
                                     std::cref(sources), tolerance));
    WorldMap map;
    for (auto& level : pending)
        map.m_levels.push_back(level.get());
    return map;
}

bool levelServes(double tolerance, double degreesPerPixel)
{
    return tolerance <= kMaxStrayPixels * degreesPerPixel;
}

double finestScale(double tolerance)
{
    return tolerance / kMaxStrayPixels;
}

std::vector<GeoLine> runsOf(const GeoLine& line)
{
    std::vector<GeoLine> runs;
    for (size_t start = 0; start + 1 < line.size(); start += kMaxChunkPoints - 1) {
        const size_t end = std::min(line.size(), start + kMaxChunkPoints);
        runs.emplace_back(line.begin() + static_cast<std::ptrdiff_t>(start),
                          line.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return runs;
}

const DetailLevel& WorldMap::forScale(double degreesPerPixel) const
{
    const DetailLevel* chosen = &m_levels.front();
    for (const DetailLevel& level : m_levels)
        if (levelServes(level.tolerance, degreesPerPixel))
            chosen = &level;
    return *chosen;
}
