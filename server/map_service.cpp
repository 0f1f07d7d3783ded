/*
 * Registers the service's routes and hooks on an httplib server. A request is stamped with its
 * start time, routed to a page or image handler, and finally logged with its duration. The map and
 * image handlers parse the parameters, build a view frame from them and produce the body, with bad
 * parameters turned into a 400 on the way. Log lines from different threads share one stream,
 * guarded by a mutex.
 */
#include "map_service.h"

#include "map_pages.h"
#include "png_encode.h"
#include "server_errors.h"
#include "view_request.h"

#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <ostream>

namespace {

using Clock = std::chrono::steady_clock;

// Handlers and the logger of one request run on the same pool thread.
thread_local Clock::time_point requestStart;

constexpr const char* kHtml = "text/html; charset=utf-8";
constexpr const char* kText = "text/plain; charset=utf-8";

// Runs the answer at once, so its lambda may capture locals by reference. BadRequestError alone is
// handled here; other exceptions pass on to the caller.
template <class Answer> void guarded(httplib::Response& res, Answer answer)
{
    try {
        answer();
    } catch (const BadRequestError& e) {
        res.status = 400;
        res.set_content(std::string(e.what()) + "\n", kText);
    }
}

// Log lines carry the target as sent; control bytes would break the one-line form.
std::string Printable(const std::string& text)
{
    std::string out = text;
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    return out;
}

} // namespace

void MapService::Mount(httplib::Server& server)
{
    // Unhandled tells httplib to go on with normal routing; this hook just sets the start time
    // that the logger reads.
    server.set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
        requestStart = Clock::now();
        return httplib::Server::HandlerResponse::Unhandled;
    });

    server.Get("/", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(startPage(), kHtml);
    });

    server.Get("/map", [](const httplib::Request& req, httplib::Response& res) {
        guarded(res, [&] {
            const ViewRequest r = ParseDrawRequest(req.params);
            res.set_content(MapPage(MakeViewFrame(r.lat, r.lon, r.zoom, r.width, r.height)), kHtml);
        });
    });

    // The handler keeps this pointer, as does the logger, so the MapService must outlive the
    // server's use of them. Requests may render at the same time on several threads, so Render
    // must not change shared state.
    server.Get("/image.png", [this](const httplib::Request& req, httplib::Response& res) {
        guarded(res, [&] {
            const ViewRequest r = ParseViewRequest(req.params);
            const QImage image = m_renderer.Render(MakeViewFrame(r.lat, r.lon, r.zoom, r.width, r.height));
            res.set_content(EncodePng(image), "image/png");
        });
    });

    server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        // Fills in a 404 that has no body yet; a 400 keeps the reason that guarded wrote.
        if (res.status == 404 && res.body.empty())
            res.set_content("no such page\n", kText);
    });

    server.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - requestStart).count();
        char timing[32];
        std::snprintf(timing, sizeof timing, "%.1f ms", ms);
        // The line is built in full before the lock is taken, so threads wait for each other just
        // for the write and flush, and lines don't mix.
        const std::string line = req.method + " " + Printable(req.target) + " " + std::to_string(res.status) +
                                 " " + std::to_string(res.body.size()) + " B " + timing + "\n";
        const std::lock_guard lock(m_logMutex);
        m_log << line << std::flush;
    });
}
