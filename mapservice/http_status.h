#pragma once

#include "errors.h"

struct HttpResponse;

// A response that is not a plain success; the message is the status text as received.
class HttpStatusError : public Error {
public:
    using Error::Error;
};

// Success is a 2xx status without a Location header: a redirect is never followed,
// so a 2xx that still points elsewhere did not deliver what was asked for.
void requireSuccess(const HttpResponse& response);
