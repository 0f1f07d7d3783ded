/*
 * Pulls script variables out of a map page by plain text search, without parsing the script around
 * them. Every lookup goes through pageValue, and numbers then pass through pageFloat and, for
 * integers, pageInt. Each lookup scans from the start of the page, so the variables may stand in
 * any order.
 */
#include "page_values.h"

#include "number_text.h"

std::string pageValue(std::string_view page, std::string_view key)
{
    const size_t found = page.find(key);
    if (found == std::string_view::npos)
        return {};
    std::string_view value = page.substr(found + key.size());
    // Without a ";" the value runs to the end of the page.
    value = value.substr(0, value.find(';'));

    // Cut from the last quote on, then up to the first one left: "12.5" gives 12.5, and abc" gives
    // abc.
    const size_t lastQuote = value.rfind('"');
    if (lastQuote != std::string_view::npos) {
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

MapPage readPageTexts(std::string text)
{
    MapPage page;
    page.latitudeText = pageValue(text, PageKey::centreLat);
    page.longitudeText = pageValue(text, PageKey::centreLon);
    page.zoomText = pageValue(text, PageKey::zoomCurrent);
    // Moved last, since the three lookups above still read it.
    page.text = std::move(text);
    return page;
}

void readPageView(std::string_view text, MapView& view)
{
    view.zoomOut = pageInt(text, PageKey::zoomOut);
    view.zoomCurrent = pageInt(text, PageKey::zoomCurrent);
    view.retriever = pageValue(text, PageKey::retriever);
    view.imageName = pageValue(text, PageKey::imageName);
    view.centreLat = pageFloat(text, PageKey::centreLat);
    view.centreLon = pageFloat(text, PageKey::centreLon);
    view.west = pageFloat(text, PageKey::west);
    view.north = pageFloat(text, PageKey::north);
    view.scaleLat = pageFloat(text, PageKey::scaleLat);
    view.scaleLon = pageFloat(text, PageKey::scaleLon);
}
