#pragma once

#include "prepared_map.h"
#include "view_frame.h"

#include <QImage>

// Draws a view: sea, land, coastlines, borders, graticule with degree labels,
// places named by population, a scale bar and the data attribution.
// Safe to call from several threads at once.
class MapRenderer {
public:
    explicit MapRenderer(const PreparedMap& map) : m_map(map) {}

    QImage render(const ViewFrame& view) const;

private:
    const PreparedMap& m_map;
};
