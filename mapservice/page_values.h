#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The literal texts that introduce the script variables of a map page.
namespace PageKey {
inline constexpr std::string_view StartPage = "window.location.href = ";
inline constexpr std::string_view cLat = "var cLat = ";
inline constexpr std::string_view cLong = "var cLong = ";
inline constexpr std::string_view ZoomCurrent = "var ZoomCurrent = ";
inline constexpr std::string_view ZoomOut = "var ZoomOut = ";
inline constexpr std::string_view Retriever = "var Retriever = ";
inline constexpr std::string_view imagename = "var imagename = ";
inline constexpr std::string_view cWest = "var cWest = ";
inline constexpr std::string_view cNorth = "var cNorth = ";
inline constexpr std::string_view ScaleLat = "var ScaleLat = ";
inline constexpr std::string_view ScaleLong = "var ScaleLong = ";
} // namespace PageKey

// Raw bytes after the first occurrence of key up to ";", unquoted; empty when key is absent.
std::string PageValue(std::string_view page, std::string_view key);

// 0 when the value is not a number; EOverflow beyond the double range.
double PageFloat(std::string_view page, std::string_view key);

// PageFloat rounded halves-to-even; EInvalidOp outside the 64-bit range.
int32_t PageInt(std::string_view page, std::string_view key);
