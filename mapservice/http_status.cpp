#include "http_status.h"

#include "http_client.h"

namespace {

// A reason phrase is a few words; a hostile one must not fill the error box.
constexpr std::size_t kMaxStatusText = 200;

} // namespace

void requireSuccess(const HttpResponse& response)
{
    const bool success = response.status >= 200 && response.status <= 299;
    if (success && !response.hasLocation)
        return;
    if (response.statusText.size() <= kMaxStatusText)
        throw HttpStatusError(response.statusText);
    throw HttpStatusError(response.statusText.substr(0, kMaxStatusText) + "...");
}
