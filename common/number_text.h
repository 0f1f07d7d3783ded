#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The one way numbers become text and back: "." as the only decimal separator,
// no thousands separator, independent of the process locale.

// 15 significant digits; exponent form below 0.0001 and from 1E15 on.
std::string formatDecimal(double x);
std::string formatInteger(int32_t n);

// The fallback when text is not a decimal number; OverflowError beyond the double range.
double parseDecimal(std::string_view text, double fallback);

// Decimal or "$"/"x"/"0x" hexadecimal; ConversionError when text is not an integer.
int32_t parseInteger(std::string_view text);
int32_t parseIntegerOr(std::string_view text, int32_t fallback);

// Nearest integer, halves to even, low 32 bits of the 64-bit result;
// InvalidOperationError for NaN, infinities and values outside the 64-bit range.
int32_t roundToInt(double x);
