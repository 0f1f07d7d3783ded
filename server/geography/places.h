#pragma once

#include "geo_types.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// A place's class, best known first.
enum class PlaceClass : uint8_t { capital, firstOrderSeat, other };

struct Place {
    double lat = 0;
    double lon = 0;
    int64_t population = 0;
    PlaceClass kind = PlaceClass::other;
    std::string name; // UTF-8
};

// A first-order seat keeps its precedence over an ordinary place while its own
// figure is at least this share of the other's: Los Angeles comes before
// Sacramento, yet a provincial seat is not lost to a town of twice its size.
inline constexpr int64_t kSeatFairShareInverse = 4;

// The figure a place other than a capital is ranked by: a seat's counts for its fair share.
inline int64_t standingOf(const Place& place)
{
    return place.kind == PlaceClass::firstOrderSeat ? place.population * kSeatFairShareInverse
                                                    : place.population;
}

// Populated places, highest ranked first, with a coarse grid for small views.
class Places {
public:
    // GeoNames tab-separated rows (name, ascii name, lat, long, feature code,
    // population in columns 2, 3, 5, 6, 8, 15); rows that do not parse, city
    // sections, former places, and a division that only repeats the figure of a
    // better-known place at the same spot ("City of London" beside London) are skipped.
    // A capital within a larger city at its spot counts that city's people
    // (New Delhi those of Delhi). Ranked as a cartographer would: capitals
    // first, by their urban area or a tenth of their country's listed people;
    // then the rest by their figures, a first-order seat's counting four times.
    // A figure in GeoNames may be a whole district's (Budta's 1.27 million),
    // but a feature code rarely errs, so a figure alone never beats a capital.
    static Places parse(std::string_view text);

    // Calls visit for the places inside box, highest ranked first, until it returns false.
    void forEachInside(const GeoBox& box, const std::function<bool(const Place&)>& visit) const;

    const std::vector<Place>& all() const { return m_places; }
    // A place's position in all(), 0 for the best known: which of two gets a label when both cannot.
    size_t rankOf(const Place& place) const { return static_cast<size_t>(&place - m_places.data()); }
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
