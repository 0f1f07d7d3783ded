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

// What a map page declares: its raw bytes, the view, and the texts that show the view's
// centre and zoom as the page wrote them.
struct MapPage {
    std::string text;
    MapView view;
    std::string latitudeText;
    std::string longitudeText;
    std::string zoomText;
};

// Throws as pageFloat and pageInt do; the first variable out of range decides the failure.
MapPage readMapPage(std::string text);
