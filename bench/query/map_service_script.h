#pragma once

#include "scripted_http_server.h"

#include <string>
#include <string_view>

// Where the window's page address field points: a map page that names kImageTarget.
inline constexpr char kPagePath[] = "/map";
inline constexpr char kPageTarget[] = "/map?rq=bench";
inline constexpr char kImageTarget[] = "/image.png?v=1";

// A "200 OK" that leaves the connection open for the next request, as a real service does.
ScriptedResponse keepAliveOk(std::string_view body, std::string_view contentType);

// The page's full response, status line and headers included.
std::string mapPageResponse();

// Routes the map page and its image, both answered on kept-alive connections.
void serveMap(ScriptedHttpServer& server, const std::string& png);
