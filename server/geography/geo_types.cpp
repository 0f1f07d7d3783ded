#include "geo_types.h"

#include <algorithm>

void GeoBox::add(const GeoPoint& p)
{
    if (empty()) {
        west = east = p.lon;
        south = north = p.lat;
        return;
    }
    west = std::min(west, p.lon);
    east = std::max(east, p.lon);
    south = std::min(south, p.lat);
    north = std::max(north, p.lat);
}

bool GeoBox::intersects(const GeoBox& o) const
{
    return !empty() && !o.empty() && west <= o.east && o.west <= east && south <= o.north &&
           o.south <= north;
}

bool GeoBox::contains(const GeoBox& o) const
{
    return !empty() && !o.empty() && west <= o.west && o.east <= east && south <= o.south &&
           o.north <= north;
}

GeoBox boxOf(std::span<const GeoPoint> line)
{
    GeoBox box;
    for (const GeoPoint& p : line)
        box.add(p);
    return box;
}
