#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The map service's base address: "http://host" or "http://host:port".
struct ServiceBase {
    std::string text;
    std::string host; // as written in the address; an IPv6 literal keeps its brackets
    int port = 0;     // 0: none given

    // host, or host:port when a port was given.
    std::string hostHeader() const;
};

// Error when text is not exactly http://host or http://host:port, with or without one
// trailing "/"; the base's text never ends in one.
ServiceBase parseServiceBase(std::string_view text);

struct RequestTarget {
    std::string url;
    std::string hostHeader;
};

// Only addresses that stay on the base's host and can go out in a request line
// unchanged pass; anything else throws Error. Bytes >= 0x80 and "#" are kept as
// they are: the target is sent byte for byte.
RequestTarget checkServiceAddress(const ServiceBase& base, std::string_view address);

// Length of the longest address checkServiceAddress lets through; it refuses every
// longer one.
std::size_t longestServiceAddress(const ServiceBase& base);

struct ProxySetting {
    std::string host;
    int port = 0;

    bool enabled() const { return !host.empty(); }
};

// The proxy field's "host:port". The port is read as an integer whenever the text
// is not empty, so a malformed one fails even without a host; ConversionError then.
// With a host, the host must be a host name or an IP address (isProxyHost) and the port be within
// 1-65535.
ProxySetting parseProxy(std::string_view text);
