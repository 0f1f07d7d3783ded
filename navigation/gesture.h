#pragma once

#include "map_view.h"

#include <cstdint>

// A release within this many pixels of the anchor on both axes is a click;
// one more on either axis makes it a drag.
inline constexpr int32_t kClickTolerance = 4;
// Degrees of span per zoom unit of the map service.
inline constexpr double kZoomSpanUnit = 0.000381469921875;
// A dragged rectangle never asks for a smaller zoom than this.
inline constexpr int32_t kMinimumZoom = 20;
// No view is centred beyond a pole: a click in the band past one asks for the pole itself.
inline constexpr double kMaxCentreLatitude = 90;

enum class GestureKind { Click, ZoomIn, ZoomOut };

// The view to request after a release: centre and zoom.
struct GestureResult {
    GestureKind kind;
    double centreLat;
    double centreLon;
    int32_t zoomCurrent;
};

// Decides a left or middle release at (x, y) after a press at (downX, downY). The centre's
// latitude is kept within the poles. Arithmetic failures (MathError) propagate.
GestureResult decideRelease(const MapView& view, int32_t downX, int32_t downY, int32_t x,
                            int32_t y);

// lat limited to -kMaxCentreLatitude ... kMaxCentreLatitude.
double clampLatitude(double lat);

// The rubber band rectangle with its corners ordered.
struct BandRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

BandRect normalizedBand(int32_t x1, int32_t y1, int32_t x2, int32_t y2);

// v limited to 0 ... size, both ends included; 0 when size is negative.
int32_t clampToArea(int32_t v, int32_t size);
