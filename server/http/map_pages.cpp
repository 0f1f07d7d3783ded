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
    return "lat=" + FormatDecimal(v.cLat) + "&long=" + FormatDecimal(v.cLong) +
           "&zoom=" + FormatInteger(zoom) + "&width=" + FormatInteger(v.width) +
           "&height=" + FormatInteger(v.height);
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

std::string StartPage()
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
           FormatDecimal(v.cLat) +
           ";\n"
           "var cLong = " +
           FormatDecimal(v.cLong) +
           ";\n"
           "var ZoomCurrent = " +
           FormatInteger(v.zoom) +
           ";\n"
           "var ZoomOut = " +
           FormatInteger(v.zoomOut) +
           ";\n"
           "var Retriever = \"" +
           kRetriever +
           "\";\n"
           "var imagename = \"" +
           image +
           "\";\n"
           "var cWest = " +
           FormatDecimal(v.west) +
           ";\n"
           "var cNorth = " +
           FormatDecimal(v.north) +
           ";\n"
           "var ScaleLat = " +
           FormatDecimal(v.scaleLat) +
           ";\n"
           "var ScaleLong = " +
           FormatDecimal(v.scaleLong) +
           ";\n"
           "function recentre(e) {\n"
           "  const lat = cNorth + e.offsetY * ScaleLat, lon = cWest + e.offsetX * ScaleLong;\n"
           "  window.location.assign(Retriever + 'rq=draw&lat=' + lat + '&long=' + lon + '&zoom=' "
           "+ ZoomCurrent +\n"
           "    '&width=" +
           FormatInteger(v.width) + "&height=" + FormatInteger(v.height) +
           "');\n"
           "}\n</script>\n</head>\n<body>\n"
           "<p><img src=\"" +
           AttributeText(image) + "\" width=\"" + FormatInteger(v.width) + "\" height=\"" +
           FormatInteger(v.height) +
           "\" alt=\"map\" onclick=\"recentre(event)\"></p>\n"
           "<p><a href=\"" +
           AttributeText(zoomIn) + "\">Zoom in</a> | <a href=\"" + AttributeText(zoomOut) +
           "\">Zoom out</a></p>\n</body></html>\n";
}
