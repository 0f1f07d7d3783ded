#include "map_service_script.h"

#include "window_fixture.h"

namespace {

constexpr char kImagePath[] = "/image.png";

std::string HeadersFor(std::string_view contentType)
{
    return "Content-Type: " + std::string(contentType) + "\r\nConnection: keep-alive\r\n";
}

} // namespace

ScriptedResponse KeepAliveOk(std::string_view body, std::string_view contentType)
{
    return ScriptedResponse::send(httpResponseBytes("200 OK", body, HeadersFor(contentType)), true);
}

std::string MapPageResponse()
{
    PageView view;
    view.imageName = kImageTarget;
    return httpResponseBytes("200 OK", MapPage(view), HeadersFor("text/html"));
}

void ServeMap(ScriptedHttpServer& server, const std::string& png)
{
    server.route(kPagePath, ScriptedResponse::send(MapPageResponse(), true));
    server.route(kImagePath, KeepAliveOk(png, "image/png"));
}
