#pragma once

#include "scripted_http_server.h"

// Takes the bundled service's place when it is not there: a scripted server answering
// every page and image request like the real one would, with a map page of the usual
// variables and a 400 x 300 PNG with the detail of a drawn map.
class StandInService {
public:
    StandInService();
    // "127.0.0.1:PORT"
    std::string authority() const { return m_server.authority(); }

private:
    ScriptedHttpServer m_server;
};
