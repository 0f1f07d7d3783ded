#pragma once

#include "map_view.h"

#include <string>
#include <string_view>

// Size of the map area, and of every image the service is asked to draw.
inline constexpr int kMapWidth = 400;
inline constexpr int kMapHeight = 300;

// The draw request for the view's centre and zoom; nothing is percent-encoded.
std::string buildDrawAddress(std::string_view serverBase, const MapView& view);
