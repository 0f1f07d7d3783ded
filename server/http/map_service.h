#pragma once

#include "http_answer.h"
#include "map_renderer.h"
#include "view_request.h"

#include <iosfwd>
#include <mutex>
#include <string>

namespace httplib {
class Server;
}

// The service's answers: "/" start page, "/map" map page, "/image.png" image;
// 400 with a one-line reason for bad parameters, 404 for anything else, 500
// with a one-line reason when drawing fails.
class MapService {
public:
    MapService(const MapRenderer& renderer, std::ostream& log) : renderer_(renderer), log_(log) {}

    HttpAnswer Answer(const std::string& path, const QueryParams& params) const;

    // Serves the answers through the HTTP library, one log line per request
    // (method, target, status, bytes, milliseconds, and the reason of a failure).
    void Mount(httplib::Server& server);

private:
    const MapRenderer& renderer_;
    std::ostream& log_;
    std::mutex logMutex_;
};
