#pragma once

#include <string_view>

// "[...]" holding hexadecimal digits, ":" and "." (an embedded IPv4 tail), with at least one ":".
bool isBracketedIpv6(std::string_view host);

// A proxy host as people type it: a name of letters, digits, "-", "_" and "." (a final "."
// included), or a bracketed IPv6 address. Whatever else could give the proxy credentials,
// a scheme or a path is refused.
bool isProxyHost(std::string_view host);
