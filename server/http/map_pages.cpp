#include "map_pages.h"

#include "number_text.h"

#include <algorithm>

namespace {

constexpr double kDefaultLat = 47.62;
constexpr double kDefaultLong = 19.85;
constexpr int32_t kDefaultZoom = 5000;
constexpr int32_t kDefaultWidth = 400;
constexpr int32_t kDefaultHeight = 300;
constexpr int32_t kZoomInFactor = 2;

std::string Query(const ViewFrame& v, int32_t zoom)
{
    return "lat=" + formatDecimal(v.centreLat) + "&long=" + formatDecimal(v.centreLon) +
           "&zoom=" + formatInteger(zoom) + "&width=" + formatInteger(v.width) +
           "&height=" + formatInteger(v.height);
}

std::string DrawAddressAt(const ViewFrame& v, int32_t zoom)
{
    return std::string(kRetriever) + "rq=draw&" + Query(v, zoom);
}

// Addresses built here hold only digits, letters and "/?=&.-": "&" is the one to escape.
std::string AttributeText(const std::string& text)
{
    std::string out;
    for (const char c : text)
        out += c == '&' ? std::string("&amp;") : std::string(1, c);
    return out;
}

} // namespace

ViewFrame DefaultView()
{
    return MakeViewFrame(kDefaultLat, kDefaultLong, kDefaultZoom, kDefaultWidth, kDefaultHeight);
}

std::string DrawAddress(const ViewFrame& view)
{
    return DrawAddressAt(view, view.zoom);
}

std::string ImageAddress(const ViewFrame& view)
{
    return "/image.png?" + Query(view, view.zoom);
}

std::string startPage()
{
    const std::string target = DrawAddress(DefaultView());
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Map service</title>\n"
           "<script>\nwindow.location.href = \"" +
           target +
           "\";\n</script>\n</head>\n"
           "<body><p><a href=\"" +
           AttributeText(target) + "\">Open the map</a></p></body></html>\n";
}

std::string MapPage(const ViewFrame& v)
{
    const std::string image = ImageAddress(v);
    const std::string zoomIn = DrawAddressAt(v, std::max(v.zoom / kZoomInFactor, kMinZoom));
    const std::string zoomOut = DrawAddressAt(v, v.zoomOut);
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
           AttributeText(image) + "\" width=\"" + formatInteger(v.width) + "\" height=\"" +
           formatInteger(v.height) +
           "\" alt=\"map\" onclick=\"recentre(event)\"></p>\n"
           "<p><a href=\"" +
           AttributeText(zoomIn) + "\">Zoom in</a> | <a href=\"" + AttributeText(zoomOut) +
           "\">Zoom out</a></p>\n</body></html>\n";
}
