/*
 * Turns decoded query parameters into a ViewRequest, or throws BadRequestError with a one-line
 * reason that quotes the offending text. Each field takes the same path: look the name up, parse
 * its text, then check the range. Fields are read in the order lat, long, zoom, width, height, so
 * the first bad one decides the message. A draw request has its kind checked first and then shares
 * that path.
 */
#include "view_request.h"

#include "number_text.h"
#include "server_errors.h"
#include "view_frame.h"

#include <cmath>
#include <limits>

namespace mapserver {

namespace {

constexpr double kMaxLatitude = 90.0;
// Any longitude a click on a world-scale view can produce; wrapped afterwards.
constexpr double kMaxLongitude = 540.0;
constexpr size_t kMaxEchoedChars = 40;

// Request text quoted in a reason: short, and on one line.
std::string echo(const std::string& text)
{
    std::string shown = text.substr(0, kMaxEchoedChars);
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    // The dots show that text was cut: 40 characters are quoted whole, 41 become the first 40 and
    // "...".
    return "'" + shown + (text.size() > kMaxEchoedChars ? "...'" : "'");
}

const std::string& required(const QueryParams& params, const std::string& name)
{
    // A name may occur several times in the multimap; one of its values is used and the others are
    // ignored without an error.
    const auto it = params.find(name);
    if (it == params.end())
        throw BadRequestError("missing parameter " + name);
    return it->second;
}

double decimalIn(const QueryParams& params, const std::string& name, double limit)
{
    const std::string& text = required(params, name);
    // NaN goes in as the second argument, so if the parser hands it back, the finite test below
    // rejects the text.
    double value = std::numeric_limits<double>::quiet_NaN();
    try {
        value = parseDecimal(text, value);
    } catch (const OverflowError&) {
        throw BadRequestError(name + " " + echo(text) + " is out of range");
    }
    // Has to precede the range check: comparing NaN with the limit is false, so NaN would pass as
    // in range.
    if (!std::isfinite(value))
        throw BadRequestError(name + " " + echo(text) + " is not a decimal number");
    if (std::fabs(value) > limit)
        throw BadRequestError(name + " " + echo(text) + " is outside -" + formatDecimal(limit) +
                              " ... " + formatDecimal(limit));
    return value;
}

int32_t integerIn(const QueryParams& params, const std::string& name, int32_t low, int32_t high)
{
    const std::string& text = required(params, name);
    int32_t value = 0;
    try {
        value = parseInteger(text);
    } catch (const ConversionError&) {
        throw BadRequestError(name + " " + echo(text) + " is not an integer");
    }
    if (value < low || value > high)
        throw BadRequestError(name + " " + echo(text) + " is outside " + formatInteger(low) +
                              " ... " + formatInteger(high));
    return value;
}

} // namespace

ViewRequest parseViewRequest(const QueryParams& params)
{
    ViewRequest r;
    r.lat = decimalIn(params, "lat", kMaxLatitude);
    r.lon = decimalIn(params, "long", kMaxLongitude);
    // Zooms below the smallest are clamped, so zooming in never fails; zooming out
    // stops at the largest (the page's ZoomOut never passes it), so more is a mistake worth naming.
    r.zoom = integerIn(params, "zoom", 1, std::numeric_limits<int32_t>::max());
    // The integer check above admits the full positive range so that a zoom too large gets this
    // more helpful reason.
    if (r.zoom > kMaxZoom)
        throw BadRequestError("zoom " + echo(required(params, "zoom")) + " is beyond " +
                              formatInteger(kMaxZoom) + ", the zoom that shows the whole world");
    // Both ends are accepted, so a picture has at least one pixel and at most kMaxImageSide on
    // each side.
    r.width = integerIn(params, "width", 1, kMaxImageSide);
    r.height = integerIn(params, "height", 1, kMaxImageSide);
    return r;
}

ViewRequest parseDrawRequest(const QueryParams& params)
{
    const std::string& rq = required(params, "rq");
    if (rq != "draw")
        throw BadRequestError("unknown request rq=" + echo(rq));
    return parseViewRequest(params);
}

} // namespace mapserver
