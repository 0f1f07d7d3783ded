#include "geo_types.h"

#include <algorithm>

void GeoBox::Add(const GeoPoint& p)
{
    if (Empty()) {
        west = east = p.lon;
        south = north = p.lat;
        return;
    }
    west = std::min(west, p.lon);
    east = std::max(east, p.lon);
    south = std::min(south, p.lat);
    north = std::max(north, p.lat);
}

bool GeoBox::Intersects(const GeoBox& o) const
{
    return !Empty() && !o.Empty() && west <= o.east && o.west <= east && south <= o.north &&
           o.south <= north;
}

bool GeoBox::Contains(const GeoBox& o) const
{
    return !Empty() && !o.Empty() && west <= o.west && o.east <= east && south <= o.south &&
           o.north <= north;
}

GeoBox BoxOf(const GeoLine& line)
{
    GeoBox box;
    for (const GeoPoint& p : line)
        box.Add(p);
    return box;
}
