#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace mapserver {

// Query parameters by name, as the HTTP layer decoded them.
using QueryParams = std::multimap<std::string, std::string>;

// The view a map or image request asks for, checked but not yet clamped.
struct ViewRequest {
    double lat = 0;
    double lon = 0;
    int32_t zoom = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// Reads lat, long, zoom, width and height; BadRequestError with a one-line reason
// when one is missing, not a number, or outside what the service accepts.
ViewRequest parseViewRequest(const QueryParams& params);

// Same, and also requires rq=draw (the map page's request kind).
ViewRequest parseDrawRequest(const QueryParams& params);

} // namespace mapserver
