// Number text never crashes, and formatting keeps 15 significant digits through a parse.

#include "errors.h"
#include "number_text.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

namespace {

// Above this a 15-digit rounding may step past the largest double and read back as overflow.
constexpr double kRoundTripLimit = 1E308;
// Half a unit in the 15th digit relative to the value, with room for the 18-digit step.
constexpr double kFifteenDigitTolerance = 5.2e-15;

[[noreturn]] void fail(const char* what, std::string_view text)
{
    std::fprintf(stderr, "%s: [", what);
    for (unsigned char c : text)
        std::fprintf(stderr, c >= 0x20 && c < 0x7F ? "%c" : "\\x%02X", c);
    std::fprintf(stderr, "]\n");
    std::abort();
}

void checkRoundTrip(double x)
{
    const std::string text = formatDecimal(x);
    if (!std::isfinite(x) || std::fabs(x) >= kRoundTripLimit)
        return;
    const double back = parseDecimal(text, std::numeric_limits<double>::quiet_NaN());
    if (std::isnan(back))
        fail("formatted value does not read back", text);
    const double error = std::fabs(back - x);
    if (error > kFifteenDigitTolerance * std::fabs(x) + std::numeric_limits<double>::denorm_min())
        fail("round trip loses digits", text);
    if (formatDecimal(back) != text)
        fail("formatting a read-back value changes its text", text);
}

// For accepted text the C library's correctly rounded reading is the reference value;
// only magnitudes below the normal range may come out as zero instead.
void checkParseDecimal(const std::string& text)
{
    double value = 0;
    bool overflow = false;
    try {
        value = parseDecimal(text, std::numeric_limits<double>::quiet_NaN());
    } catch (const OverflowError&) {
        overflow = true;
    }
    if (!overflow && std::isnan(value))
        return;
    if (std::memchr(text.data(), '\0', text.size()))
        fail("text with a NUL byte accepted as a decimal", text);
    errno = 0;
    const double reference = std::strtod(text.c_str(), nullptr);
    if (overflow) {
        if (!std::isinf(reference))
            fail("overflow raised for a value within range", text);
        return;
    }
    if (!std::isfinite(value))
        fail("decimal reads as a non-finite value", text);
    const bool flushedTiny = value == 0 && std::fabs(reference) < DBL_MIN;
    if (value != reference && !flushedTiny)
        fail("decimal reads a different value than the reference", text);
}

void checkParseInteger(const std::string& text)
{
    const int32_t a = parseIntegerOr(text, 0);
    const int32_t b = parseIntegerOr(text, 1);
    const bool valid = a == b;
    try {
        const int32_t value = parseInteger(text);
        if (!valid || value != a)
            fail("ParseInteger and ParseIntegerOr disagree", text);
        if (parseInteger(formatInteger(value)) != value)
            fail("integer text does not read back", text);
    } catch (const ConversionError& error) {
        if (valid)
            fail("valid integer refused", text);
        // what() is a C string: a NUL byte in the text ends the message there.
        const std::string expected = "'" + text + "' is not a valid integer value";
        if (std::strcmp(error.what(), expected.c_str()) != 0)
            fail("conversion error message does not quote the text", text);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size >= sizeof(double)) {
        double x = 0;
        std::memcpy(&x, data, sizeof x);
        checkRoundTrip(x);
    }
    const std::string text(reinterpret_cast<const char*>(data), size);
    checkParseDecimal(text);
    checkParseInteger(text);
    return 0;
}
