#pragma once

#include "geo_types.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// A place's class, best known first.
enum class PlaceClass : uint8_t { capital, firstOrderSeat, other };

// A first-order seat keeps its precedence over an ordinary place while its own
// figure is at least this share of the other's: Los Angeles comes before
// Sacramento, yet a provincial seat is not lost to a town of twice its size.
inline constexpr int64_t kSeatFairShareInverse = 4;

struct Place {
    double lat = 0;
    double lon = 0;
    int64_t population = 0;
    PlaceClass kind = PlaceClass::other;
    std::string name; // UTF-8

    // Which of two places gets a label when both cannot: a capital before any
    // other place, then the larger by standing, a seat first where they stand
    // equal. A figure in GeoNames may be a whole district's (Budta's 1.27 million),
    // but a feature code rarely errs, so a figure alone never beats a capital.
    bool outranks(const Place& other) const
    {
        if ((kind == PlaceClass::capital) != (other.kind == PlaceClass::capital))
            return kind == PlaceClass::capital;
        const int64_t mine = standing(), theirs = other.standing();
        return mine != theirs ? mine > theirs : kind < other.kind;
    }

    // The figure a place is ranked by: a seat's counts for its fair share.
    int64_t standing() const
    {
        return kind == PlaceClass::firstOrderSeat ? population * kSeatFairShareInverse : population;
    }
};

// Populated places, highest ranked first, with a coarse grid for small views.
class Places {
public:
    // GeoNames tab-separated rows (name, ascii name, lat, long, feature code,
    // population in columns 2, 3, 5, 6, 8, 15); rows that do not parse, city
    // sections, former places, and a division that only repeats the figure of a
    // better-known place at the same spot ("City of London" beside London) are skipped.
    // A capital within a larger city at its spot counts that city's people
    // (New Delhi those of Delhi).
    static Places parse(std::string_view text);

    // Calls visit for the places inside box, highest ranked first, until it returns false.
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
