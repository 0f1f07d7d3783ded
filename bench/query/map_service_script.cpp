/*
 * Builds the HTTP answers for a map query, a page and its image. The page carries the image's
 * target, so a client learns its second request from the first answer.
 */
#include "map_service_script.h"

#include "window_fixture.h"

namespace {

// Must stay equal to kImageTarget without its query part, or the image the page names has no
// route.
constexpr char kImagePath[] = "/image.png";

std::string headersFor(std::string_view contentType)
{
    return "Content-Type: " + std::string(contentType) + "\r\nConnection: keep-alive\r\n";
}

} // namespace

ScriptedResponse keepAliveOk(std::string_view body, std::string_view contentType)
{
    return ScriptedResponse::send(httpResponseBytes("200 OK", body, headersFor(contentType)), true);
}

std::string mapPageResponse()
{
    PageView view;
    view.imageName = kImageTarget;
    return httpResponseBytes("200 OK", mapPage(view), headersFor("text/html"));
}

void serveMap(ScriptedHttpServer& server, const std::string& png)
{
    server.route(kPagePath, ScriptedResponse::send(mapPageResponse(), true));
    server.route(kImagePath, keepAliveOk(png, "image/png"));
}
