#pragma once

#include <cstdint>

// The fixed colours of the drawn map, 0xRRGGBB. Land and sea are plain fills:
// any pixel away from lines and labels has exactly one of these two values.
inline constexpr uint32_t kSeaRgb = 0xA9CBE8;
inline constexpr uint32_t kLandRgb = 0xE8E2C8;
inline constexpr uint32_t kCoastRgb = 0x6F94B8;
inline constexpr uint32_t kBorderRgb = 0x9C6E9A;
// Lakes take the sea's colour; rivers a deeper blue that a one-pixel line shows on land.
inline constexpr uint32_t kRiverRgb = 0x4F8FD6;
inline constexpr uint32_t kGraticuleRgb = 0x4F6F8F;
// Beyond the poles, where there is no map.
inline constexpr uint32_t kOutsideRgb = 0xD8D8D8;
inline constexpr uint32_t kPlaceRgb = 0x2A2A2A;
inline constexpr uint32_t kHaloRgb = 0xFFFFFF;
