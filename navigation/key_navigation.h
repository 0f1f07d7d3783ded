#pragma once

#include "gesture.h"
#include "map_view.h"

#include <cstdint>

// What the map keys ask for: the arrows pan, + and - zoom.
enum class KeyStep { PanLeft, PanRight, PanUp, PanDown, ZoomIn, ZoomOut };

// An arrow moves the view by the map area's width or height divided by this.
inline constexpr int32_t kPanDivisor = 4;
// + divides the zoom by this, - multiplies it.
inline constexpr int32_t kKeyZoomFactor = 2;

// The press and release of the click an arrow stands for, in map area pixels.
struct KeyGesture {
    int32_t downX;
    int32_t downY;
    int32_t x;
    int32_t y;
};

// A click that far from the centre pixel. std::invalid_argument for a zoom step, which
// stands for no pointer gesture.
KeyGesture panClick(KeyStep pan);

// The new centre and zoom for step. A pan is decided by decideRelease from panClick(step):
// the same rounding, limits and arithmetic failures (MathError) as the click. A zoom keeps
// the centre and takes no pixel arithmetic, so + then - comes back to the same zoom: + halves
// it, down to kMinimumZoom; - doubles it, up to the page's ZoomOut when that is at least the
// zoom (the widest view the service offers; it refuses wider ones).
GestureResult decideKeyStep(const MapView& view, KeyStep step);
