#include "map_service.h"

#include "answer_or_explain.h"
#include "map_pages.h"
#include "number_text.h"
#include "png_encode.h"

namespace {

constexpr const char* kHtml = "text/html; charset=utf-8";
constexpr const char* kPng = "image/png";
constexpr const char* kMetricsType = "text/plain; version=0.0.4; charset=utf-8";
constexpr int kNotModified = 304;
constexpr int kNotFound = 404;
constexpr int kMethodNotAllowed = 405;
// A day: answers change only when the data files do, and the ETag revalidates them then.
constexpr const char* kCacheControl = "public, max-age=86400";

HttpAnswer Content(std::string body, const char* type)
{
    HttpAnswer a;
    a.contentType = type;
    a.body = std::move(body);
    return a;
}

HttpAnswer Status(int status, const std::string& line)
{
    HttpAnswer a = Content(line + "\n", kTextType);
    a.status = status;
    return a;
}

// The view's published numbers: two addresses that draw the same view share it.
std::string ViewKey(const ViewFrame& f)
{
    return formatDecimal(f.centreLat) + "," + formatDecimal(f.centreLon) + "," + formatInteger(f.zoom) +
           "," + formatInteger(f.width) + "," + formatInteger(f.height);
}

ViewFrame FrameOf(const ViewRequest& r)
{
    return MakeViewFrame(r.lat, r.lon, r.zoom, r.width, r.height);
}

} // namespace

HttpPlan MapService::Cacheable(const HttpRequest& request, const std::string& kind,
                               const std::string& key, std::function<HttpAnswer()> build,
                               int64_t pixels) const
{
    const std::string tag = EntityTag(m_version, kind, key);
    const std::vector<std::pair<std::string, std::string>> validators{
        {"Cache-Control", kCacheControl},
        {"ETag", tag},
        {"Last-Modified", HttpDate(m_version.modified)}};
    HttpPlan plan;
    if (!request.ifNoneMatch.empty() && MatchesIfNoneMatch(request.ifNoneMatch, tag)) {
        plan.answer.status = kNotModified;
        plan.answer.headers = validators;
        return plan;
    }
    auto answer = [build = std::move(build), validators] {
        return AnswerOrExplain([&] {
            HttpAnswer a = build();
            a.headers = validators;
            return a;
        });
    };
    if (pixels > 0) {
        plan.render = std::move(answer);
        plan.pixels = pixels;
    } else {
        plan.answer = answer();
    }
    return plan;
}

HttpPlan MapService::Plan(const HttpRequest& request) const
{
    HttpPlan plan;
    plan.answer = AnswerOrExplain([&] {
        if (request.method != "GET" && request.method != "HEAD") {
            HttpAnswer refused = Status(kMethodNotAllowed, "only GET and HEAD are served");
            refused.headers.emplace_back("Allow", "GET, HEAD");
            return refused;
        }
        const std::string& path = request.path;
        if (path == "/") {
            plan = Cacheable(
                request, "start", "", [] { return Content(startPage(), kHtml); }, 0);
        } else if (path == "/map") {
            const ViewFrame frame = FrameOf(ParseDrawRequest(request.params));
            plan = Cacheable(
                request, "map", ViewKey(frame), [frame] { return Content(MapPage(frame), kHtml); },
                0);
        } else if (path == "/image.png") {
            const ViewFrame frame = FrameOf(ParseViewRequest(request.params));
            const int64_t pixels = static_cast<int64_t>(frame.width) * frame.height;
            plan = Cacheable(
                request, "image", ViewKey(frame),
                [this, frame] { return Content(EncodePng(m_renderer.Render(frame)), kPng); },
                pixels);
        } else if (path == "/health") {
            return Content("ok\n" + m_version.text, kTextType);
        } else if (path == "/metrics") {
            return Content(m_metrics.Text(m_queue.Current()), kMetricsType);
        } else {
            return Status(kNotFound, "no such page");
        }
        return plan.answer;
    });
    return plan;
}
