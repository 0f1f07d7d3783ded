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
    bool capital = false;
    std::string name; // UTF-8

    // What decides which of two places gets a label when both cannot: a
    // capital is better known than a city of its size.
    double importance() const;
};

// Populated places, most important first, with a coarse grid for small views.
class Places {
public:
    // GeoNames tab-separated rows (name, ascii name, lat, long, feature code,
    // population in columns 2, 3, 5, 6, 8, 15); rows that do not parse, city
    // sections, former places, and a division that only repeats the figure of a
    // better-known place at the same spot ("City of London" beside London) are skipped.
    static Places parse(std::string_view text);

    // Calls visit for the places inside box, most important first, until it returns false.
    void forEachInside(const GeoBox& box, const std::function<bool(const Place&)>& visit) const;

    const std::vector<Place>& all() const { return m_places; }
    // Rows read, and those among them with too few columns, numbers that do not
    // read, or a spot off the globe: the file's shape, for checking it.
    size_t rows() const { return m_rows; }
    size_t unreadableRows() const { return m_unreadableRows; }

private:
    void buildGrid();

    std::vector<Place> m_places;
    size_t m_rows = 0;
    size_t m_unreadableRows = 0;
    std::vector<std::vector<uint32_t>> m_grid; // indices into m_places, ascending
};
