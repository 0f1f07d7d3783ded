/*
 * Builds the service's HTML pages and the addresses that lead to them, all from a ViewFrame and
 * without shared state. Page links, the start redirect and the image address get their parameters
 * from one helper, so a view is spelled the same way everywhere. The map page holds the image
 * address rather than the picture, so showing it takes a second request. Addresses are kept raw
 * while they are built and escaped only where they enter an HTML attribute.
 */
#include "map_pages.h"

#include "number_text.h"

#include <algorithm>

namespace mapserver {

namespace {

constexpr double kDefaultLat = 47.62;
constexpr double kDefaultLong = 19.85;
constexpr int32_t kDefaultZoom = 5000;
constexpr int32_t kDefaultWidth = 400;
constexpr int32_t kDefaultHeight = 300;
constexpr int32_t kZoomInFactor = 2;

// Takes zoom apart from the frame so that a zoom link can change it while keeping the centre and
// size: a 400 x 300 view at 5000 asked for at 2500 ends in "&zoom=2500&width=400&height=300".
std::string query(const ViewFrame& v, int32_t zoom)
{
    return "lat=" + formatDecimal(v.centreLat) + "&long=" + formatDecimal(v.centreLon) +
           "&zoom=" + formatInteger(zoom) + "&width=" + formatInteger(v.width) +
           "&height=" + formatInteger(v.height);
}

std::string drawAddressAt(const ViewFrame& v, int32_t zoom)
{
    return std::string(kRetriever) + "rq=draw&" + query(v, zoom);
}

// Addresses built here hold only digits, letters and "/?=&.-": "&" is the one to escape.
std::string attributeText(const std::string& text)
{
    // Meant for one pass over a raw address: a second pass would turn "&amp;" into "&amp;amp;" and
    // break the link.
    std::string out;
    for (const char c : text)
        out += c == '&' ? std::string("&amp;") : std::string(1, c);
    return out;
}

} // namespace

ViewFrame defaultView()
{
    return makeViewFrame(kDefaultLat, kDefaultLong, kDefaultZoom, kDefaultWidth, kDefaultHeight);
}

std::string drawAddress(const ViewFrame& view)
{
    return drawAddressAt(view, view.zoom);
}

std::string imageAddress(const ViewFrame& view)
{
    return "/image.png?" + query(view, view.zoom);
}

std::string startPage()
{
    // The script gets the raw address because HTML does not decode character references inside a
    // script element; the href does need them. The link serves a client that runs no script.
    const std::string target = drawAddress(defaultView());
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Map service</title>\n"
           "<script>\nwindow.location.href = \"" +
           target +
           "\";\n</script>\n</head>\n"
           "<body><p><a href=\"" +
           attributeText(target) + "\">Open the map</a></p></body></html>\n";
}

std::string mapPage(const ViewFrame& v)
{
    const std::string image = imageAddress(v);
    // Integer halving, so 5000 leads to 2500 and 2501 to 1250. A result below kMinZoom is raised
    // to it.
    const std::string zoomIn = drawAddressAt(v, std::max(v.zoom / kZoomInFactor, kMinZoom));
    // The way out is not computed here: the frame brings its own value, which the script variable
    // ZoomOut repeats.
    const std::string zoomOut = drawAddressAt(v, v.zoomOut);
    // A click's offset is scaled to degrees and added to the north-west corner, so offset 0, 0
    // gives cNorth and cWest. ScaleLat must carry the sign, since offsetY grows downwards. The img
    // is given the frame's exact width and height so that one offset unit is one picture pixel;
    // another display size would shift the new centre.
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Map</title>\n<script>\n"
           "var cLat = " +
           formatDecimal(v.centreLat) +
           ";\n"
           "var cLong = " +
           formatDecimal(v.centreLon) +
           ";\n"
           "var ZoomCurrent = " +
           formatInteger(v.zoom) +
           ";\n"
           "var ZoomOut = " +
           formatInteger(v.zoomOut) +
           ";\n"
           "var Retriever = \"" +
           kRetriever +
           "\";\n"
           "var imagename = \"" +
           image +
           "\";\n"
           "var cWest = " +
           formatDecimal(v.west) +
           ";\n"
           "var cNorth = " +
           formatDecimal(v.north) +
           ";\n"
           "var ScaleLat = " +
           formatDecimal(v.scaleLat) +
           ";\n"
           "var ScaleLong = " +
           formatDecimal(v.scaleLong) +
           ";\n"
           "function recentre(e) {\n"
           "  const lat = cNorth + e.offsetY * ScaleLat, lon = cWest + e.offsetX * ScaleLong;\n"
           "  window.location.assign(Retriever + 'rq=draw&lat=' + lat + '&long=' + lon + '&zoom=' "
           "+ ZoomCurrent +\n"
           "    '&width=" +
           formatInteger(v.width) + "&height=" + formatInteger(v.height) +
           "');\n"
           "}\n</script>\n</head>\n<body>\n"
           "<p><img src=\"" +
           attributeText(image) + "\" width=\"" + formatInteger(v.width) + "\" height=\"" +
           formatInteger(v.height) +
           "\" alt=\"map\" onclick=\"recentre(event)\"></p>\n"
           "<p><a href=\"" +
           attributeText(zoomIn) + "\">Zoom in</a> | <a href=\"" + attributeText(zoomOut) +
           "\">Zoom out</a></p>\n</body></html>\n";
}

} // namespace mapserver
