#pragma once

#include "map_view.h"
#include "point_table.h"

#include <cstdint>
#include <vector>

// One drawn point at its pixel position in the view.
struct Marker {
    int32_t id;
    int32_t x;
    int32_t y;
    bool selected;
};

// A run of marker pixels on one row, offsets from the marker's position, ends included.
struct MarkerSpan {
    int32_t dy;
    int32_t firstDx;
    int32_t lastDx;
};

// Marker positions and hit areas for the points of a table in a view. Recomputed in
// plain code at every repaint, so hit testing never waits on the toolkit's painting.
class PointOverlay {
public:
    // The marker covers the square x - kMarkerRadius ... x + kMarkerRadius - 1 (same for y).
    static constexpr int32_t kMarkerRadius = 5;

    // Markers for slots 1 ... 20 in order, each where the map shows its point: a point off
    // the map area a turn of longitude away from where it shows is drawn where it shows. A
    // point whose position raises an arithmetic error is left without marker and hit area.
    void layout(const PointTable& table, const MapView& view, int32_t selectedPoint);
    const std::vector<Marker>& markers() const { return m_markers; }
    // Lowest id whose hit area holds the pixel, 0 if none.
    int32_t pointAt(int32_t x, int32_t y) const;
    void forget(int32_t id);
    void forgetAll();

    // Whether pixel (px, py) lies in the hit area of a marker at (cx, cy): its centre
    // is inside the circle inscribed in the marker's square.
    static bool hitsMarker(int32_t cx, int32_t cy, int32_t px, int32_t py);
    // The hit area row by row, top to bottom, so painting can cover exactly those pixels.
    static std::vector<MarkerSpan> markerSpans();

private:
    std::vector<Marker> m_markers;
};
