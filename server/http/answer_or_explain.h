#pragma once

#include "http_answer.h"

#include <functional>

namespace mapserver {

inline constexpr const char* kTextType = "text/plain; charset=utf-8";

// The answer build makes, or the reason it could not: 400 with the refusal's
// one-line reason for a bad request, 500 with a one-line reason (also kept in
// failure, for the log) for any other failure. The service's boundary with the
// HTTP library: no exception passes it.
HttpAnswer answerOrExplain(const std::function<HttpAnswer()>& build);

// The text on one line of printable characters, for reasons and log lines.
std::string oneLine(const std::string& text);

} // namespace mapserver
