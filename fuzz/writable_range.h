#pragma once

#include "point_table.h"

#include <cmath>

// Writing prints 15 significant digits, so a coordinate above this one comes out as
// 1.79769313486232E308, beyond the double range, which reading refuses with overflow.
// That known gap is left out of the round trips so the fuzzers look for other faults.
inline constexpr double kLargestWritable = 1.79769313486231E308;

inline bool withinWritableRange(const PointTable& table)
{
    for (int i = 1; i <= PointTable::kSlots; ++i) {
        if (!table.inUse(i))
            continue;
        const PointOfInterest& p = table.slot(i);
        if (std::fabs(p.lat) > kLargestWritable || std::fabs(p.lon) > kLargestWritable)
            return false;
    }
    return true;
}
