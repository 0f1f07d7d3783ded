#pragma once

#include "map_view.h"
#include "service_address.h"

#include <string>
#include <string_view>

// The map service's protocol: the base's start page names the map page in its script, a map
// page declares its view and links in script variables, and a draw request asks for a
// centre and zoom at the page's retriever. Its names are here and nowhere else.

// The literal texts that introduce the script variables of a start page and a map page.
namespace PageKey {
inline constexpr std::string_view startPage = "window.location.href = ";
inline constexpr std::string_view centreLat = "var cLat = ";
inline constexpr std::string_view centreLon = "var cLong = ";
inline constexpr std::string_view zoomCurrent = "var ZoomCurrent = ";
inline constexpr std::string_view zoomOut = "var ZoomOut = ";
inline constexpr std::string_view retriever = "var Retriever = ";
inline constexpr std::string_view imageName = "var imagename = ";
inline constexpr std::string_view west = "var cWest = ";
inline constexpr std::string_view north = "var cNorth = ";
inline constexpr std::string_view scaleLat = "var ScaleLat = ";
inline constexpr std::string_view scaleLon = "var ScaleLong = ";
} // namespace PageKey

// Where a map page leads beyond its view, as the page's raw bytes: the start of the next
// draw request (its path and the start of its query, usually ending in "?" or "&") and the
// path of its picture.
struct PageLinks {
    std::string retriever;
    std::string imageName;
};

// What a map page declares: its raw bytes, the texts that show the view's centre and zoom
// as the page wrote them, and the view read from its variables.
struct MapPage {
    std::string text;
    std::string latitudeText;
    std::string longitudeText;
    std::string zoomText;
    MapView view;
    // False when a number out of range stopped readPageView part way.
    bool viewComplete = false;
};

// The page's bytes and texts; the view is left to readPageView.
MapPage readPageTexts(std::string text);

// Reads the page's variables into `view` and `links` one at a time, in the page's order:
// zoom-out, zoom, retriever, image name, centre, edges, scales. Throws as pageFloat and
// pageInt do; the variables before the failing one are then already read, the rest keep
// their values.
void readPageView(std::string_view text, MapView& view, PageLinks& links);

// The draw request for the view's centre and zoom at the retriever; nothing is
// percent-encoded.
std::string buildDrawAddress(std::string_view serverBase, const MapView& view,
                             const PageLinks& links);

// The protocol as a query speaks it, keeping what the last page linked to.
class DrawProtocol {
public:
    // Asked when no page address is known.
    std::string startPageAddress(const ServiceBase& base) const;
    // The page address a start page's bytes name.
    std::string namedPageAddress(const ServiceBase& base, std::string_view startPage) const;
    // Fills `page` from its bytes, its view read over `shown` and its links over the last
    // page's. Throws as readPageView does, with `page` and the links read as far as they go.
    void readPage(std::string text, const MapView& shown, MapPage& page);
    // The picture of the last page read.
    std::string imageAddress(const ServiceBase& base) const;
    // The draw request for the view, at the last page's retriever.
    std::string drawAddress(const ServiceBase& base, const MapView& view) const;

    const PageLinks& links() const { return m_links; }

private:
    PageLinks m_links;
};
