/*
 * Turns the text of a map page into view numbers and link parts, and builds the addresses of the
 * requests that follow from them. Reading a page stores its links in the protocol object, and the
 * image and draw addresses are later put together from those, so a page has to be read first. The
 * start and named page addresses don't depend on that state.
 */
#include "draw_protocol.h"

#include "number_text.h"
#include "page_values.h"

#include <utility>

namespace {

// The parameters of a draw request, in the order they are written.
namespace DrawKey {
constexpr std::string_view request = "rq=draw";
constexpr std::string_view lat = "&lat=";
constexpr std::string_view lon = "&long=";
constexpr std::string_view zoom = "&zoom=";
constexpr std::string_view width = "&width=";
constexpr std::string_view height = "&height=";
} // namespace DrawKey

} // namespace

// The three values are looked up before the text is moved into the page, since the lookups need it
// intact.
MapPage readPageTexts(std::string text)
{
    MapPage page;
    page.latitudeText = pageValue(text, PageKey::centreLat);
    page.longitudeText = pageValue(text, PageKey::centreLon);
    page.zoomText = pageValue(text, PageKey::zoomCurrent);
    page.text = std::move(text);
    return page;
}

// Fields are filled one by one, and a number that overflows throws midway: a bad zoom leaves the
// old links in place, while a bad coordinate comes after both links have been replaced.
void readPageView(std::string_view text, MapView& view, PageLinks& links)
{
    view.zoomOut = pageInt(text, PageKey::zoomOut);
    view.zoomCurrent = pageInt(text, PageKey::zoomCurrent);
    links.retriever = pageValue(text, PageKey::retriever);
    links.imageName = pageValue(text, PageKey::imageName);
    view.centreLat = pageFloat(text, PageKey::centreLat);
    view.centreLon = pageFloat(text, PageKey::centreLon);
    view.west = pageFloat(text, PageKey::west);
    view.north = pageFloat(text, PageKey::north);
    view.scaleLat = pageFloat(text, PageKey::scaleLat);
    view.scaleLon = pageFloat(text, PageKey::scaleLon);
}

// Base, retriever and request are joined with nothing between them, so any separator must already
// be in the first two. Latitude 45, longitude 180 and zoom 3 give
// "rq=draw&lat=45&long=180&zoom=3", then the size.
std::string buildDrawAddress(std::string_view serverBase, const MapView& view,
                             const PageLinks& links)
{
    std::string address(serverBase);
    address += links.retriever;
    address += DrawKey::request;
    address += DrawKey::lat;
    address += formatDecimal(view.centreLat);
    address += DrawKey::lon;
    address += formatDecimal(view.centreLon);
    address += DrawKey::zoom;
    address += formatInteger(view.zoomCurrent);
    address += DrawKey::width;
    address += std::to_string(kMapWidth);
    address += DrawKey::height;
    address += std::to_string(kMapHeight);
    return address;
}

std::string DrawProtocol::startPageAddress(const ServiceBase& base) const
{
    return base.text;
}

std::string DrawProtocol::namedPageAddress(const ServiceBase& base,
                                           std::string_view startPage) const
{
    // A page without the key yields an empty value, which leaves the base alone.
    return base.text + pageValue(startPage, PageKey::startPage);
}

void DrawProtocol::readPage(std::string text, const MapView& shown, MapPage& page)
{
    page = readPageTexts(std::move(text));
    // Fields not reached when a number throws keep the shown view's values. The argument must not
    // refer to this page's own view, which was just replaced.
    page.view = shown;
    readPageView(page.text, page.view, m_links);
    // Reached only when every number was read.
    page.viewComplete = true;
}

std::string DrawProtocol::imageAddress(const ServiceBase& base) const
{
    return base.text + m_links.imageName;
}

std::string DrawProtocol::drawAddress(const ServiceBase& base, const MapView& view) const
{
    return buildDrawAddress(base.text, view, m_links);
}
