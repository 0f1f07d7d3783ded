/*
 * Cuts a script variable's raw text out of a page and converts it to a number, each function
 * building on the previous one.
 */
#include "page_values.h"

#include "number_text.h"

std::string pageValue(std::string_view page, std::string_view key)
{
    const size_t found = page.find(key);
    if (found == std::string_view::npos)
        return {};
    std::string_view value = page.substr(found + key.size());
    // With no ";" left, find returns npos and the value runs to the page's end.
    value = value.substr(0, value.find(';'));

    const size_t lastQuote = value.rfind('"');
    if (lastQuote != std::string_view::npos) {
        // Cutting at the outermost quotes keeps inner ones: "a"b" gives a"b. After a lone quote is
        // cut, no first quote remains and the text before it stands.
        value = value.substr(0, lastQuote);
        const size_t firstQuote = value.find('"');
        if (firstQuote != std::string_view::npos)
            value = value.substr(firstQuote + 1);
    }
    return std::string(value);
}

double pageFloat(std::string_view page, std::string_view key)
{
    return parseDecimal(pageValue(page, key), 0);
}

int32_t pageInt(std::string_view page, std::string_view key)
{
    return roundToInt(pageFloat(page, key));
}
