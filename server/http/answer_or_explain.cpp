/*
 * Runs a function that makes an answer and turns what it throws into a plain-text one, with the
 * reason passed through oneLine so it cannot break the body or the log into more lines.
 */
#include "answer_or_explain.h"

#include "server_errors.h"

#include <exception>

namespace mapserver {

namespace {

constexpr int kBadRequest = 400;
constexpr int kServerError = 500;

HttpAnswer textAnswer(int status, const std::string& line)
{
    HttpAnswer a;
    a.status = status;
    a.contentType = kTextType;
    a.body = line + "\n";
    return a;
}

} // namespace

std::string oneLine(const std::string& text)
{
    std::string out = text;
    // The cast matters where char is signed: UTF-8 bytes would be negative, count as below 0x20
    // and become question marks.
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    return out;
}

HttpAnswer answerOrExplain(const std::function<HttpAnswer()>& build)
{
    try {
        return build();
    } catch (const BadRequestError& e) {
        return textAnswer(kBadRequest, oneLine(e.what()));
    } catch (const std::exception& e) {
        // Rendering or encoding failed: the client gets a reason, the operator the log line.
        HttpAnswer a = textAnswer(kServerError, "the map could not be drawn: " + oneLine(e.what()));
        a.failure = oneLine(e.what());
        return a;
    }
}

} // namespace mapserver
