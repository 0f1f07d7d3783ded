#pragma once

#include "map_view.h"

#include <string>
#include <string_view>

// The draw request for the view's centre and zoom; nothing is percent-encoded.
std::string buildDrawAddress(std::string_view serverBase, const MapView& view);
