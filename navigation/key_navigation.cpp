#include "key_navigation.h"

#include <stdexcept>

namespace {

// The pixel the service draws the centre on.
constexpr int32_t kCentreX = kMapWidth / 2;
constexpr int32_t kCentreY = kMapHeight / 2;

constexpr int32_t kPanX = kMapWidth / kPanDivisor;
constexpr int32_t kPanY = kMapHeight / kPanDivisor;

constexpr int32_t kZoomBoxHalfWidth = kMapWidth / kKeyZoomFactor / 2;
constexpr int32_t kZoomBoxHalfHeight = kMapHeight / kKeyZoomFactor / 2;

// Whole pixels only, or a step would come out a pixel short and the box off centre.
static_assert(kMapWidth % kPanDivisor == 0 && kMapHeight % kPanDivisor == 0);
static_assert(kMapWidth % (2 * kKeyZoomFactor) == 0 && kMapHeight % (2 * kKeyZoomFactor) == 0);
static_assert(kZoomBoxHalfWidth * 2 > kClickTolerance && kZoomBoxHalfHeight * 2 > kClickTolerance,
              "the zoom box must be a drag, not a click");

constexpr KeyGesture clickAt(int32_t x, int32_t y)
{
    return {x, y, x, y};
}

} // namespace

KeyGesture keyGesture(KeyStep step)
{
    const int32_t left = kCentreX - kZoomBoxHalfWidth;
    const int32_t top = kCentreY - kZoomBoxHalfHeight;
    const int32_t right = kCentreX + kZoomBoxHalfWidth;
    const int32_t bottom = kCentreY + kZoomBoxHalfHeight;
    switch (step) {
    case KeyStep::PanLeft:
        return clickAt(kCentreX - kPanX, kCentreY);
    case KeyStep::PanRight:
        return clickAt(kCentreX + kPanX, kCentreY);
    case KeyStep::PanUp:
        return clickAt(kCentreX, kCentreY - kPanY);
    case KeyStep::PanDown:
        return clickAt(kCentreX, kCentreY + kPanY);
    case KeyStep::ZoomIn:
        return {left, top, right, bottom};
    case KeyStep::ZoomOut:
        return {right, bottom, left, top};
    }
    throw std::invalid_argument("unknown key step");
}

GestureResult decideKeyStep(const MapView& view, KeyStep step)
{
    const KeyGesture g = keyGesture(step);
    return decideRelease(view, g.downX, g.downY, g.x, g.y);
}
