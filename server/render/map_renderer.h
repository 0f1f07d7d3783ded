#pragma once

#include "places.h"
#include "view_frame.h"
#include "water.h"
#include "world_map.h"

#include <QImage>

// Draws a view: sea, land, rivers, lakes, coastlines and shores, borders, graticule with degree labels,
// places named by population, a scale bar and the data attribution.
// Safe to call from several threads at once.
class MapRenderer {
public:
    MapRenderer(const WorldMap& world, const Water& water, const Places& places)
        : m_world(world), m_water(water), m_places(places)
    {
    }

    QImage render(const ViewFrame& view) const;

private:
    const WorldMap& m_world;
    const Water& m_water;
    const Places& m_places;
};
