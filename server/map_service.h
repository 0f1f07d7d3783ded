#pragma once

#include "map_renderer.h"

#include <iosfwd>
#include <mutex>

namespace httplib {
class Server;
}

// The HTTP face of the service: "/" start page, "/map" map page, "/image.png"
// image; 400 with a one-line reason for bad parameters, 404 for anything else;
// one log line per request (method, target, status, bytes, milliseconds).
class MapService {
public:
    MapService(const MapRenderer& renderer, std::ostream& log) : m_renderer(renderer), m_log(log) {}

    void Mount(httplib::Server& server);

private:
    const MapRenderer& m_renderer;
    std::ostream& m_log;
    std::mutex m_logMutex;
};
