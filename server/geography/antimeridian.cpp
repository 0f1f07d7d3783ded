/*
 * Rings are unwrapped into continuous longitudes, which may run past ±180, and then clipped once
 * for each whole-turn shift that overlaps the world box. Lines are only cut between two of their
 * points, so no point is added at the cut. Both functions take a longitude step of more than 180
 * degrees as the short way round across it.
 */
#include "antimeridian.h"

#include "polygon_tiles.h"

#include <cmath>

namespace {

constexpr double kHalfTurn = 180;
constexpr double kTurn = 360;
constexpr double kPoleLat = 90;
constexpr size_t kMinRingPoints = 3;
constexpr GeoBox kWorld{-kHalfTurn, -kPoleLat, kHalfTurn, kPoleLat};

bool steps(const GeoPoint& a, const GeoPoint& b)
{
    return std::fabs(b.lon - a.lon) > kHalfTurn;
}

bool onCut(const GeoPoint& a, const GeoPoint& b)
{
    return std::fabs(a.lon) >= kHalfTurn && std::fabs(b.lon) >= kHalfTurn;
}

} // namespace

std::vector<GeoLine> splitRingAtAntimeridian(const GeoLine& ring)
{
    if (ring.size() < kMinRingPoints)
        return {};
    GeoLine unwrapped;
    unwrapped.reserve(ring.size() + 3);
    double offset = 0;
    for (const GeoPoint& p : ring) {
        if (!unwrapped.empty()) {
            // Measured from the previous unwrapped point, so earlier turns carry over: 179 then
            // -179 gives a step of -358, offset becomes 360 and the point lands at 181.
            const double step = p.lon + offset - unwrapped.back().lon;
            if (step > kHalfTurn)
                offset -= kTurn;
            else if (step < -kHalfTurn)
                offset += kTurn;
        }
        unwrapped.push_back({p.lon + offset, p.lat});
    }
    if (offset != 0) {
        // The ring went once round a pole: close it along the nearer one.
        const GeoBox box = boxOf(ring);
        const double pole = box.south + box.north < 0 ? -kPoleLat : kPoleLat;
        const GeoPoint first = unwrapped.front();
        unwrapped.push_back({unwrapped.back().lon, pole});
        unwrapped.push_back({first.lon, pole});
        unwrapped.push_back(first);
    }
    const GeoBox box = boxOf(unwrapped);
    std::vector<GeoLine> pieces;
    // Starts at the shift that brings the east edge to 180 or less. A ring from 179 to 181 gets
    // -360 and then 0, giving pieces from -180 to -179 and from 179 to 180.
    for (double shift = -kTurn * std::ceil((box.east - kHalfTurn) / kTurn);
         box.west + shift < kHalfTurn; shift += kTurn) {
        GeoLine shifted = unwrapped;
        for (GeoPoint& p : shifted)
            p.lon += shift;
        GeoLine piece = clipRing(shifted, kWorld);
        if (piece.size() >= kMinRingPoints)
            pieces.push_back(std::move(piece));
    }
    return pieces;
}

std::vector<GeoLine> splitLineAtAntimeridian(const GeoLine& line)
{
    std::vector<GeoLine> runs;
    GeoLine run;
    const auto close = [&] {
        // A lone point makes no line and is dropped; clear() then puts the moved-from vector into
        // a known empty state.
        if (run.size() >= 2)
            runs.push_back(std::move(run));
        run.clear();
    };
    for (size_t i = 0; i < line.size(); ++i) {
        if (i > 0 && (steps(line[i - 1], line[i]) || onCut(line[i - 1], line[i])))
            close();
        run.push_back(line[i]);
    }
    close();
    return runs;
}
