/*
 * Judges by characters alone whether a text can stand as a proxy host; nothing is looked up.
 * Brackets are tried first, since "[" and ":" fail the name test.
 */
#include "host_name.h"

#include <algorithm>

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}
bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isHexDigit(char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isNameChar(char c)
{
    return isLetter(c) || isDigit(c) || c == '-' || c == '_' || c == '.';
}

} // namespace

bool isBracketedIpv6(std::string_view host)
{
    // Four is the length of "[::]", the shortest address in brackets.
    if (host.size() < 4 || host.front() != '[' || host.back() != ']')
        return false;
    const std::string_view inner = host.substr(1, host.size() - 2);
    if (inner.find(':') == std::string_view::npos)
        return false;
    return std::all_of(inner.begin(), inner.end(),
                       [](char c) { return isHexDigit(c) || c == ':' || c == '.'; });
}

bool isProxyHost(std::string_view host)
{
    if (isBracketedIpv6(host))
        return true;
    // Dots alone name nothing.
    const bool named = std::any_of(host.begin(), host.end(), [](char c) { return c != '.'; });
    // For an empty host any_of is false, so it is refused just like "..".
    return named && std::all_of(host.begin(), host.end(), isNameChar);
}
