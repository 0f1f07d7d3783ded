#pragma once

#include "gesture.h"
#include "map_view.h"

#include <cstdint>

// What the map keys ask for: the arrows pan, + and - zoom.
enum class KeyStep { PanLeft, PanRight, PanUp, PanDown, ZoomIn, ZoomOut };

// An arrow moves the view by the map area's width or height divided by this.
inline constexpr int32_t kPanDivisor = 4;
// + asks for the zoom divided by this; - for the page's ZoomOut, which the service makes
// this many times the zoom.
inline constexpr int32_t kKeyZoomFactor = 2;

// The press and release of the pointer gesture a key stands for, in map area pixels.
struct KeyGesture {
    int32_t downX;
    int32_t downY;
    int32_t x;
    int32_t y;
};

// Pan: a click that far from the centre pixel. Zoom in: a drag towards the lower right over
// the box of 1/kKeyZoomFactor the width and height around the centre pixel, so the span,
// and with it the zoom, shrinks by that factor. Zoom out: the same box dragged the other way.
KeyGesture keyGesture(KeyStep step);

// The new centre and zoom for step, decided by decideRelease from keyGesture(step): the same
// rounding, limits and arithmetic failures (MathError) as the pointer gesture.
GestureResult decideKeyStep(const MapView& view, KeyStep step);
