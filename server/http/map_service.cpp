#include "map_service.h"

#include "answer_or_explain.h"
#include "map_pages.h"
#include "png_encode.h"

#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <ostream>

namespace {

using Clock = std::chrono::steady_clock;

// Handlers and the logger of one request run on the same pool thread.
thread_local Clock::time_point requestStart;
thread_local std::string requestFailure;

constexpr const char* kHtml = "text/html; charset=utf-8";
constexpr int kNotFound = 404;

HttpAnswer Content(std::string body, const char* type)
{
    HttpAnswer a;
    a.contentType = type;
    a.body = std::move(body);
    return a;
}

} // namespace

HttpAnswer MapService::Answer(const std::string& path, const QueryParams& params) const
{
    return AnswerOrExplain([&] {
        if (path == "/")
            return Content(StartPage(), kHtml);
        if (path == "/map") {
            const ViewRequest r = ParseDrawRequest(params);
            return Content(MapPage(MakeViewFrame(r.lat, r.lon, r.zoom, r.width, r.height)), kHtml);
        }
        if (path == "/image.png") {
            const ViewRequest r = ParseViewRequest(params);
            const QImage image = renderer_.Render(MakeViewFrame(r.lat, r.lon, r.zoom, r.width, r.height));
            return Content(EncodePng(image), "image/png");
        }
        HttpAnswer missing = Content("no such page\n", kTextType);
        missing.status = kNotFound;
        return missing;
    });
}

void MapService::Mount(httplib::Server& server)
{
    server.set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
        requestStart = Clock::now();
        requestFailure.clear();
        return httplib::Server::HandlerResponse::Unhandled;
    });

    const auto serve = [this](const httplib::Request& req, httplib::Response& res) {
        HttpAnswer answer = Answer(req.path, req.params);
        requestFailure = answer.failure;
        res.status = answer.status;
        for (const auto& [name, value] : answer.headers)
            res.set_header(name, value);
        res.set_content(std::move(answer.body), answer.contentType.c_str());
    };
    for (const char* path : {"/", "/map", "/image.png"})
        server.Get(path, serve);

    server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (res.status == kNotFound && res.body.empty())
            res.set_content("no such page\n", kTextType);
    });

    server.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - requestStart).count();
        char timing[32];
        std::snprintf(timing, sizeof timing, "%.1f ms", ms);
        std::string line = req.method + " " + OneLine(req.target) + " " + std::to_string(res.status) + " " +
                           std::to_string(res.body.size()) + " B " + timing;
        if (!requestFailure.empty())
            line += " failed: " + requestFailure;
        const std::lock_guard lock(logMutex_);
        log_ << line << "\n" << std::flush;
    });
}
