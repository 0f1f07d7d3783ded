/*
 * Numbers are scanned and laid out by hand, independent of the locale, while from_chars and
 * to_chars do the binary conversion. The parsers in the unnamed namespace answer nullopt for text
 * outside their grammar, which the functions after them turn into a fallback or a ConversionError.
 * Formatting takes 18 digits from to_chars, rounds them to 15 and then chooses between plain and
 * exponent form.
 */
#include "number_text.h"

#include "errors.h"

#include <charconv>
#include <cmath>
#include <optional>

namespace {

constexpr int kSignificantDigits = 15;
// Rounding happens twice: digits 16 to 18 of 499 followed by a 7 become 500 here and then carry
// into the 15th digit, where a single rounding would not.
constexpr int kIntermediateDigits = 18;
// Exponent digits are read until the exponent reaches this; one more digit is invalid.
constexpr int kExponentDigitLimit = 500;
constexpr int kMaxHexDigits = 8;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::optional<int> hexValue(char c)
{
    if (isDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return std::nullopt;
}

void skipSpaces(std::string_view s, size_t& i)
{
    while (i < s.size() && s[i] == ' ')
        ++i;
}

// Parses text per the decimal grammar; nullopt when it is not a decimal number.
std::optional<double> parseDecimal(std::string_view s)
{
    size_t i = 0;
    skipSpaces(s, i);
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';

    std::string mantissa;
    size_t intDigits = 0;
    while (i < s.size() && isDigit(s[i])) {
        mantissa += s[i++];
        ++intDigits;
    }
    bool point = false;
    if (i < s.size() && s[i] == '.') {
        point = true;
        ++i;
        while (i < s.size() && isDigit(s[i]))
            mantissa += s[i++];
    }
    // A point alone is enough, so "." reads as 0, while "+" or "e5" is refused.
    if (mantissa.empty() && !point)
        return std::nullopt;

    int exponent = 0;
    // An "e" without digits leaves the exponent at 0, so "1e" reads as 1.
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            negativeExponent = s[i++] == '-';
        while (i < s.size() && isDigit(s[i])) {
            // Checked before each digit is added: 499 may still grow to 4999, so the int cannot
            // overflow.
            if (exponent >= kExponentDigitLimit)
                return std::nullopt;
            exponent = exponent * 10 + (s[i++] - '0');
        }
        if (negativeExponent)
            exponent = -exponent;
    }
    skipSpaces(s, i);
    if (i != s.size())
        return std::nullopt;

    // Without a non-zero digit there is nothing to normalize, so the result is a zero that keeps
    // its sign, whatever the exponent.
    const size_t firstNonZero = mantissa.find_first_not_of('0');
    if (firstNonZero == std::string::npos)
        return negative ? -0.0 : 0.0;

    // Value is 0.d1d2... x 10^decimalExponent, with d1 the first non-zero digit.
    const std::string digits = mantissa.substr(firstNonZero);
    // "12.5e3" has 2 integer digits and no leading zero, giving 2 - 0 + 3 = 5 and 0.125e5; "0.05"
    // gives 1 - 2 + 0 = -1 and 0.5e-1.
    const long decimalExponent = static_cast<long>(intDigits) - static_cast<long>(firstNonZero) + exponent;
    std::string normalized = "0.";
    normalized.append(digits).append("e").append(std::to_string(decimalExponent));

    double value = 0;
    const auto [end, ec] =
        std::from_chars(normalized.data(), normalized.data() + normalized.size(), value);
    // from_chars reports too large and too small with the same code, so the exponent's sign tells
    // them apart; too small becomes zero.
    if (ec == std::errc::result_out_of_range) {
        if (decimalExponent > 0)
            throw OverflowError();
        value = 0;
    }
    if (std::isinf(value))
        throw OverflowError();
    return negative ? -value : value;
}

// Leading spaces are passed over, but trailing ones are refused, unlike in parseDecimal. A sign
// may stand only before decimal digits, so "-$10" is not an integer.
std::optional<int32_t> parseInteger(std::string_view s)
{
    size_t i = 0;
    skipSpaces(s, i);
    std::string_view rest = s.substr(i);
    if (rest.empty())
        return std::nullopt;

    for (std::string_view prefix : {"0x", "0X", "$", "x", "X"}) {
        if (!rest.starts_with(prefix))
            continue;
        std::string_view hex = rest.substr(prefix.size());
        if (hex.empty())
            return std::nullopt;
        uint64_t pattern = 0;
        int significant = 0;
        for (char c : hex) {
            const auto v = hexValue(c);
            if (!v)
                return std::nullopt;
            // Leading zeros do not count towards the limit, so "$0000000012" is 18; eight
            // significant digits are what 32 bits hold.
            if (pattern != 0 || *v != 0)
                ++significant;
            if (significant > kMaxHexDigits)
                return std::nullopt;
            pattern = pattern * 16 + static_cast<uint64_t>(*v);
        }
        // The pattern is taken as two's complement: "$FFFFFFFF" is -1.
        return static_cast<int32_t>(static_cast<uint32_t>(pattern));
    }

    bool negative = false;
    if (rest[0] == '+' || rest[0] == '-') {
        negative = rest[0] == '-';
        rest.remove_prefix(1);
    }
    if (rest.empty())
        return std::nullopt;
    int64_t magnitude = 0;
    for (char c : rest) {
        if (!isDigit(c))
            return std::nullopt;
        magnitude = magnitude * 10 + (c - '0');
        // One above INT32_MAX passes because -2147483648 needs that magnitude; the check after the
        // sign is applied refuses it as a positive number. Testing at each digit also keeps the
        // 64-bit sum from overflowing.
        if (magnitude > int64_t{INT32_MAX} + 1)
            return std::nullopt;
    }
    const int64_t value = negative ? -magnitude : magnitude;
    if (value > INT32_MAX)
        return std::nullopt;
    return static_cast<int32_t>(value);
}

} // namespace

std::string formatDecimal(double x)
{
    if (std::isnan(x))
        return "NAN";
    if (std::isinf(x))
        return x < 0 ? "-INF" : "INF";
    if (x == 0)
        return "0";

    // 18 significant digits, correctly rounded: d.ddddddddddddddddde[+-]x
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(x),
                                      std::chars_format::scientific, kIntermediateDigits - 1);
    const std::string_view sci(buffer, static_cast<size_t>(result.ptr - buffer));
    const size_t ePos = sci.find('e');
    // The first digit, then the 17 after the point.
    std::string digits(kIntermediateDigits, '0');
    digits[0] = sci[0];
    sci.copy(digits.data() + 1, kIntermediateDigits - 1, 2);
    int exponent = 0;
    // from_chars does not accept a leading "+", so it is stepped over; a "-" is left for it to
    // read.
    std::from_chars(sci.data() + ePos + 1 + (sci[ePos + 1] == '+'), sci.data() + sci.size(),
                    exponent);
    // Magnitude is 0.d1d2... x 10^E.
    int E = exponent + 1;

    // Then to 15 digits: a 16th digit of 5 or more carries into the 15th.
    const bool roundUp = digits[kSignificantDigits] >= '5';
    digits.resize(kSignificantDigits);
    if (roundUp) {
        int k = kSignificantDigits - 1;
        while (k >= 0 && digits[static_cast<size_t>(k)] == '9')
            digits[static_cast<size_t>(k--)] = '0';
        // The carry ran through fifteen nines and left only zeros: a 1 goes in front, the last
        // zero is dropped to keep 15 digits, and the power of ten grows by one.
        if (k < 0) {
            digits.insert(digits.begin(), '1');
            digits.pop_back();
            ++E;
        } else {
            ++digits[static_cast<size_t>(k)];
        }
    }
    // x is not zero here, so the first digit is not 0 and at least one digit remains.
    digits.erase(digits.find_last_not_of('0') + 1);
    const int n = static_cast<int>(digits.size());

    std::string text = x < 0 ? "-" : "";
    // With E = -3, digits 12 give 0.00012. With E = 4, digits 15 are padded to 1500, and with E =
    // 2, digits 125 are split into 12.5. Outside these ranges the point follows the first digit,
    // so the exponent is one less: E = -4 with digits 1234 gives 1.234E-5.
    if (E >= -3 && E <= 0) {
        text.append("0.").append(static_cast<size_t>(-E), '0').append(digits);
    } else if (E >= 1 && E <= kSignificantDigits) {
        if (n <= E) {
            text.append(digits).append(static_cast<size_t>(E - n), '0');
        } else {
            text.append(digits, 0, static_cast<size_t>(E)).append(".").append(digits, static_cast<size_t>(E));
        }
    } else {
        text += digits[0];
        if (n > 1)
            text.append(".").append(digits, 1);
        text.append("E").append(std::to_string(E - 1));
    }
    return text;
}

std::string formatInteger(int32_t n)
{
    return std::to_string(n);
}

double parseDecimal(std::string_view text, double fallback)
{
    return parseDecimal(text).value_or(fallback);
}

int32_t parseInteger(std::string_view text)
{
    if (const auto value = parseInteger(text))
        return *value;
    throw ConversionError::invalidInteger(text);
}

int32_t parseIntegerOr(std::string_view text, int32_t fallback)
{
    return parseInteger(text).value_or(fallback);
}

int32_t roundToInt(double x)
{
    if (!std::isfinite(x))
        throw InvalidOperationError();
    const double floor = std::floor(x);
    const double fraction = x - floor;
    double rounded = floor;
    // The floor is kept on a tie when it is even: 2.5 gives 2, 3.5 gives 4, and -2.5, whose floor
    // is -3, gives -2.
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(floor, 2.0) != 0.0))
        rounded = floor + 1.0;
    // 2^63 is exactly representable; anything at or beyond it does not fit in 64 bits.
    constexpr double kTwoPow63 = 9223372036854775808.0;
    if (rounded >= kTwoPow63 || rounded < -kTwoPow63)
        throw InvalidOperationError();
    const auto wide = static_cast<int64_t>(rounded);
    // The upper 32 bits are dropped without an error: 4294967297 gives 1 and 2147483648 gives
    // -2147483648.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(wide)));
}
