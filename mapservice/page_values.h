#pragma once

#include "map_view.h"

#include <cstdint>
#include <string>
#include <string_view>

// The literal texts that introduce the script variables of a map page.
namespace PageKey {
inline constexpr std::string_view startPage = "window.location.href = ";
inline constexpr std::string_view centreLat = "var cLat = ";
inline constexpr std::string_view centreLon = "var cLong = ";
inline constexpr std::string_view zoomCurrent = "var ZoomCurrent = ";
inline constexpr std::string_view zoomOut = "var ZoomOut = ";
inline constexpr std::string_view retriever = "var Retriever = ";
inline constexpr std::string_view imageName = "var imagename = ";
inline constexpr std::string_view west = "var cWest = ";
inline constexpr std::string_view north = "var cNorth = ";
inline constexpr std::string_view scaleLat = "var ScaleLat = ";
inline constexpr std::string_view scaleLon = "var ScaleLong = ";
} // namespace PageKey

// Raw bytes after the first occurrence of key up to ";", unquoted; empty when key is absent.
std::string pageValue(std::string_view page, std::string_view key);

// 0 when the value is not a number; OverflowError beyond the double range.
double pageFloat(std::string_view page, std::string_view key);

// pageFloat rounded halves-to-even; InvalidOperationError outside the 64-bit range.
int32_t pageInt(std::string_view page, std::string_view key);

// What a map page declares: its raw bytes, the texts that show the view's centre and zoom
// as the page wrote them, and the view read from its variables.
struct MapPage {
    std::string text;
    std::string latitudeText;
    std::string longitudeText;
    std::string zoomText;
    MapView view;
    // False when a number out of range stopped readPageView part way.
    bool viewComplete = false;
};

// The page's bytes and texts; the view is left to readPageView.
MapPage readPageTexts(std::string text);

// Reads the page's variables into `view` one at a time, in the page's order: zoom-out, zoom,
// retriever, image name, centre, edges, scales. Throws as pageFloat and pageInt do; the
// variables before the failing one are then already in `view`, the rest keep their values.
void readPageView(std::string_view text, MapView& view);
