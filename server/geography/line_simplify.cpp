/*
 * Finds the points to keep by splitting spans at their farthest point, marking them in a bitmap
 * and copying them out at the end. Distances stay squared throughout, which avoids square roots.
 */
#include "line_simplify.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

double squaredDistanceToSegment(const GeoPoint& p, const GeoPoint& a, const GeoPoint& b)
{
    const double dx = b.lon - a.lon, dy = b.lat - a.lat;
    const double length2 = dx * dx + dy * dy;
    double t = 0;
    // A closed ring starts with a span whose two ends coincide; t then stays 0 and the distance is
    // taken to that point.
    if (length2 > 0)
        t = std::clamp(((p.lon - a.lon) * dx + (p.lat - a.lat) * dy) / length2, 0.0, 1.0);
    const double ex = a.lon + t * dx - p.lon, ey = a.lat + t * dy - p.lat;
    return ex * ex + ey * ey;
}

} // namespace

GeoLine simplifyLine(const GeoLine& line, double tolerance)
{
    if (tolerance <= 0 || line.size() <= 2)
        return line;
    const double tolerance2 = tolerance * tolerance;
    std::vector<bool> keep(line.size(), false);
    keep.front() = keep.back() = true;
    // An explicit stack instead of recursion, so a long line cannot exhaust the call stack.
    std::vector<std::pair<size_t, size_t>> spans{{0, line.size() - 1}};
    while (!spans.empty()) {
        const auto [first, last] = spans.back();
        spans.pop_back();
        // Below any distance, so a span without inner points is never split.
        double worst = -1;
        size_t worstAt = first;
        for (size_t i = first + 1; i < last; ++i) {
            const double d = squaredDistanceToSegment(line[i], line[first], line[last]);
            if (d > worst) {
                worst = d;
                worstAt = i;
            }
        }
        // With tolerance 0.1, the middle of (0,0), (1,0.5), (2,0) has 0.25 against 0.01 and stays.
        // A point exactly at the tolerance is dropped.
        if (worst > tolerance2) {
            keep[worstAt] = true;
            spans.emplace_back(first, worstAt);
            spans.emplace_back(worstAt, last);
        }
    }
    GeoLine out;
    for (size_t i = 0; i < line.size(); ++i)
        if (keep[i])
            out.push_back(line[i]);
    return out;
}
