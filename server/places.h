#pragma once

#include "geo_types.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct Place {
    double lat = 0;
    double lon = 0;
    int64_t population = 0;
    std::string name; // UTF-8
};

// Populated places, largest first, with a coarse grid for small views.
class Places {
public:
    // GeoNames tab-separated rows (name, ascii name, lat, long, feature code,
    // population in columns 2, 3, 5, 6, 8, 15); rows that do not parse, and
    // city sections and former places, are skipped.
    static Places Parse(std::string_view text);

    // Calls visit for the places inside box, largest first, until it returns false.
    void ForEachInside(const GeoBox& box, const std::function<bool(const Place&)>& visit) const;

    const std::vector<Place>& All() const { return m_places; }

private:
    void BuildGrid();

    std::vector<Place> m_places;
    std::vector<std::vector<uint32_t>> m_grid; // indices into m_places, ascending
};
