#include "water.h"

#include "antimeridian.h"
#include "line_simplify.h"
#include "server_errors.h"
#include "world_map.h"

#include <algorithm>
#include <cmath>

namespace {

// The lakes and rivers are quantized to 0.036 by 0.018 degrees: finer levels would
// only repeat the finest.
constexpr double kLevelTolerances[] = {0, 0.016, 0.064, 0.256};
constexpr size_t kMinRingPoints = 4; // closed: three corners and the first again
constexpr double kMinLakePixels = 2;
constexpr double kMinRiverPixels = 20;
constexpr double kMaxRiverDegreesPerPixel = 0.25;
// The rivers are generalised for 1:50 million: a few kilometres from their beds, up
// to 15 where the Mississippi meanders at Memphis. At country scale that is a few
// pixels; closer in the line would mislead.
constexpr double kMinRiverDegreesPerPixel = 0.002;

double lengthOf(const GeoLine& line)
{
    double length = 0;
    for (size_t i = 1; i < line.size(); ++i)
        length += std::hypot(line[i].lon - line[i - 1].lon, line[i].lat - line[i - 1].lat);
    return length;
}

double largerSide(const GeoLine& line)
{
    const GeoBox box = boxOf(line);
    return std::max(box.east - box.west, box.north - box.south);
}

WaterLevel buildLevel(const Topology& topology, const std::vector<TopoGeometry>& lakes,
                      const std::vector<TopoLines>& rivers, double tolerance)
{
    WaterLevel level;
    level.tolerance = tolerance;
    for (const TopoGeometry& lake : lakes)
        for (const ArcPolygon& polygon : lake.polygons) {
            if (polygon.empty())
                continue;
            // Islands go with their lake: it is the outer ring that must be large enough.
            const double extent = largerSide(ringPoints(topology.arcs, polygon.front()));
            if (!lakeShows(extent, finestScale(tolerance)))
                continue;
            for (const ArcRing& ring : polygon) {
                const GeoLine points = simplifyLine(ringPoints(topology.arcs, ring), tolerance);
                if (points.size() < kMinRingPoints)
                    continue;
                for (GeoLine& piece : splitRingAtAntimeridian(points)) {
                    const GeoBox box = boxOf(piece);
                    level.lakes.push_back({box, extent, std::move(piece)});
                }
            }
        }
    for (const TopoLines& river : rivers) {
        std::vector<GeoLine> lines;
        double extent = 0;
        for (const ArcRing& arcs : river.lines) {
            lines.push_back(ringPoints(topology.arcs, arcs));
            extent += lengthOf(lines.back());
        }
        // Closer in than region scale no river shows: judge them where they first do.
        if (!riverShows(extent, std::max(finestScale(tolerance), kMinRiverDegreesPerPixel)))
            continue;
        for (const GeoLine& line : lines)
            for (const GeoLine& run : splitLineAtAntimeridian(simplifyLine(line, tolerance)))
                for (GeoLine& points : runsOf(run)) {
                    const GeoBox box = boxOf(points);
                    level.rivers.push_back({box, extent, std::move(points)});
                }
    }
    const auto largestFirst = [](const WaterPiece& a, const WaterPiece& b) { return a.extent > b.extent; };
    std::stable_sort(level.lakes.begin(), level.lakes.end(), largestFirst);
    std::stable_sort(level.rivers.begin(), level.rivers.end(), largestFirst);
    return level;
}

} // namespace

bool lakeShows(double extent, double degreesPerPixel)
{
    return extent >= kMinLakePixels * degreesPerPixel;
}

bool riverShows(double extent, double degreesPerPixel)
{
    return degreesPerPixel <= kMaxRiverDegreesPerPixel && degreesPerPixel >= kMinRiverDegreesPerPixel &&
           extent >= kMinRiverPixels * degreesPerPixel;
}

Water Water::build(const Topology& topology)
{
    const auto lakes = topology.objects.find("lakes");
    if (lakes == topology.objects.end())
        throw MapDataError("topology has no object \"lakes\"");
    const auto rivers = topology.lineObjects.find("rivers");
    if (rivers == topology.lineObjects.end())
        throw MapDataError("topology has no line object \"rivers\"");
    Water water;
    for (const double tolerance : kLevelTolerances)
        water.m_levels.push_back(buildLevel(topology, lakes->second, rivers->second, tolerance));
    return water;
}

const WaterLevel& Water::forScale(double degreesPerPixel) const
{
    const WaterLevel* chosen = &m_levels.front();
    for (const WaterLevel& level : m_levels)
        if (levelServes(level.tolerance, degreesPerPixel))
            chosen = &level;
    return *chosen;
}
