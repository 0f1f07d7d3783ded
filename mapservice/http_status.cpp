#include "http_status.h"

#include "http_client.h"

void RequireSuccess(const HttpResponse& response)
{
    const bool success = response.status >= 200 && response.status <= 299;
    if (!success || response.hasLocation)
        throw EHttpStatus(response.statusText);
}
