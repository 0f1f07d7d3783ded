#pragma once

#include "prepared_map.h"
#include "view_frame.h"

#include <QImage>

// Draws a view: sea, land, rivers, lakes, coastlines and shores, borders, graticule with degree labels,
// places named by population, a scale bar and the data attribution.
// Safe to call from several threads at once.
class MapRenderer {
public:
    explicit MapRenderer(const PreparedMap& map) : MapRenderer(map, map.places()) {}
    // The prepared map with other places (none, to see the map bare).
    MapRenderer(const PreparedMap& map, const Places& places) : m_map(map), m_places(places) {}

    QImage render(const ViewFrame& view) const;

private:
    const PreparedMap& m_map;
    const Places& m_places;
};
