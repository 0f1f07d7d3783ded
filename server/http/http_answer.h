#pragma once

#include <string>
#include <utility>
#include <vector>

namespace mapserver {

// What the service answers to one request, before the HTTP library sends it.
struct HttpAnswer {
    int status = 200;
    std::string contentType;
    std::string body;
    std::vector<std::pair<std::string, std::string>>
        headers;         // beside Content-Type and Content-Length
    std::string failure; // for the log: why a 500 was answered
};

} // namespace mapserver
