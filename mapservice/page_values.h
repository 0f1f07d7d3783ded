#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// A page's script variable, found by the literal text that introduces it (its key).

// Raw bytes after the first occurrence of key up to ";", unquoted; empty when key is absent.
std::string pageValue(std::string_view page, std::string_view key);

// 0 when the value is not a number; OverflowError beyond the double range.
double pageFloat(std::string_view page, std::string_view key);

// pageFloat rounded halves-to-even; InvalidOperationError outside the 64-bit range.
int32_t pageInt(std::string_view page, std::string_view key);
