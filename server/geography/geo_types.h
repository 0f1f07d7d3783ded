#pragma once

#include <span>
#include <vector>

struct GeoPoint {
    double lon = 0;
    double lat = 0;

    bool operator==(const GeoPoint&) const = default;
};

using GeoLine = std::vector<GeoPoint>;

// Axis-aligned box in degrees; empty when west > east.
struct GeoBox {
    double west = 1;
    double south = 1;
    double east = -1;
    double north = -1;

    bool empty() const { return west > east; }
    void add(const GeoPoint& p);
    bool intersects(const GeoBox& o) const;
    bool contains(const GeoBox& o) const;
};

GeoBox boxOf(std::span<const GeoPoint> line);
