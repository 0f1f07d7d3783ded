#include "plain_decimal.h"

#include "number_text.h"

#include <string>

QString plainDecimal(double x)
{
    const std::string text = formatDecimal(x);
    const size_t e = text.find('E');
    if (e == std::string::npos)
        return QString::fromStdString(text);
    const bool negative = text[0] == '-';
    std::string digits;
    for (size_t i = negative ? 1 : 0; i < e; ++i)
        if (text[i] != '.')
            digits += text[i];
    // The text is d1.d2... x 10^exponent; from 1E15 on it has at most 15 digits, so every
    // one of them stands before the point.
    const int exponent = std::stoi(text.substr(e + 1));
    std::string out = negative ? "-" : "";
    if (exponent < 0)
        out.append("0.").append(static_cast<size_t>(-exponent - 1), '0').append(digits);
    else
        out.append(digits).append(static_cast<size_t>(exponent + 1) - digits.size(), '0');
    return QString::fromStdString(out);
}
