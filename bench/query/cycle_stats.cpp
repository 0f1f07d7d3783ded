/*
 * Sorts its own copy of the samples and picks actual samples as percentiles, without
 * interpolating.
 */
#include "cycle_stats.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

double nearestRank(const std::vector<double>& sorted, double fraction)
{
    // Ranks count from 1: five samples at 0.5 give ceil(2.5) = 3, hence index 2. The vector must
    // not be empty.
    const auto rank = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(sorted.size())));
    return sorted[std::max<std::size_t>(rank, 1) - 1];
}

} // namespace

CycleStats summarize(std::vector<double> samples)
{
    if (samples.empty())
        return {};
    std::sort(samples.begin(), samples.end());
    return {nearestRank(samples, 0.5), nearestRank(samples, 0.9)};
}
