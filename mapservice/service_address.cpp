/*
 * Reads address text into the pieces an HTTP request needs and throws Error when the text does not
 * fit. parseServiceBase runs first and yields a base whose text has no trailing slash;
 * checkServiceAddress depends on that, matching an address by prefix and then judging the
 * character right after it. parseProxy uses the same host and port splitter but converts the port
 * with parseInteger and lets a port stand without a host. No state is kept between calls.
 */
#include "service_address.h"

#include "errors.h"
#include "host_name.h"
#include "http_client.h"
#include "number_text.h"
#include "quoted_text.h"

namespace {

constexpr std::string_view kScheme = "http://";
constexpr int kMaxPort = 65535;
// Five digits reach 99999 at most, so the port sum cannot overflow an int before its range is
// checked.
constexpr size_t kMaxPortDigits = 5;
constexpr size_t kMaxHostLength = 253;
constexpr size_t kMaxLabelLength = 63;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}
bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A DNS name or IPv4 literal: dot-separated labels of letters, digits and inner hyphens.
bool isPlainHost(std::string_view host)
{
    if (host.empty() || host.size() > kMaxHostLength)
        return false;
    size_t start = 0;
    while (true) {
        const size_t dot = host.find('.', start);
        const std::string_view label = host.substr(
            start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // An empty label means a leading, trailing or doubled dot: "a..b" splits into "a", "" and
        // "b". The test comes first because front() and back() need a character.
        if (label.empty() || label.size() > kMaxLabelLength || label.front() == '-' ||
            label.back() == '-')
            return false;
        for (char c : label)
            if (!isLetter(c) && !isDigit(c) && c != '-')
                return false;
        if (dot == std::string_view::npos)
            return true;
        start = dot + 1;
    }
}

bool isValidHost(std::string_view host)
{
    return isPlainHost(host) || isBracketedIpv6(host);
}

// Splits "host" or "host:port", minding the colons inside a bracketed IPv6 literal.
// portText is empty and hasColon false when there is no port separator.
struct HostPort {
    std::string_view host;
    std::string_view portText;
    bool hasColon = false;
};

HostPort splitHostPort(std::string_view text)
{
    // In "[a:b]:80" the bracket closes at 4, so the search starts at 5 and gives "[a:b]" and "80";
    // from 0 it would split at the colon inside.
    size_t searchFrom = 0;
    if (!text.empty() && text.front() == '[') {
        const size_t close = text.find(']');
        if (close != std::string_view::npos)
            searchFrom = close + 1;
    }
    const size_t colon = text.find(':', searchFrom);
    if (colon == std::string_view::npos)
        return {text, {}, false};
    return {text.substr(0, colon), text.substr(colon + 1), true};
}

bool isSendableInRequestLine(char c)
{
    // Where char is signed, bytes from 0x80 up are negative and would fail the comparison without
    // the cast.
    const auto byte = static_cast<unsigned char>(c);
    return byte > 0x20 && byte != 0x7F;
}

[[noreturn]] void refuseBase(std::string_view text)
{
    throw Error("Invalid map service address '" + quotedAddress(text) +
                "': expected http://host or http://host:port");
}

[[noreturn]] void refuseAddress(std::string_view address, std::string_view reason)
{
    throw Error("Refused address '" + quotedAddress(address) + "': " + std::string(reason));
}

} // namespace

std::string ServiceBase::hostHeader() const
{
    return port == 0 ? host : host + ":" + std::to_string(port);
}

ServiceBase parseServiceBase(std::string_view text)
{
    if (!text.starts_with(kScheme))
        refuseBase(text);
    // "http://host/" is how browsers write a base; the base itself ends before the slash.
    std::string_view authority = text.substr(kScheme.size());
    if (authority.ends_with('/'))
        authority.remove_suffix(1);
    const HostPort parts = splitHostPort(authority);
    if (!isValidHost(parts.host))
        refuseBase(text);

    ServiceBase base;
    base.text = std::string(text.substr(0, kScheme.size() + authority.size()));
    base.host = std::string(parts.host);
    if (parts.hasColon) {
        // "host:" has a colon but no digits, which hasColon tells apart from a plain "host".
        if (parts.portText.empty() || parts.portText.size() > kMaxPortDigits)
            refuseBase(text);
        int port = 0;
        for (char c : parts.portText) {
            if (!isDigit(c))
                refuseBase(text);
            port = port * 10 + (c - '0');
        }
        // Port 0 must not pass, since hostHeader reads 0 as no port given.
        if (port < 1 || port > kMaxPort)
            refuseBase(text);
        base.port = port;
    }
    return base;
}

RequestTarget checkServiceAddress(const ServiceBase& base, std::string_view address)
{
    for (char c : address)
        if (!isSendableInRequestLine(c))
            refuseAddress(address, "it contains a character that cannot be sent in a request line");
    if (!address.starts_with(base.text))
        refuseAddress(address, "it does not lead to the map service host");

    const std::string_view suffix = address.substr(base.text.size());
    RequestTarget target;
    target.hostHeader = base.hostHeader();
    // The prefix match alone would let "host" accept "hostile" or "host:81", so the next character
    // must be absent, "/" or "?". An empty path gains the "/" a request target starts with.
    if (suffix.empty())
        target.url = base.text + "/";
    else if (suffix.front() == '/')
        target.url = std::string(address);
    else if (suffix.front() == '?')
        target.url = base.text + "/" + std::string(suffix);
    else
        refuseAddress(address, "it does not lead to the map service host");
    // The inserted "/" counts towards the limit. The url begins with the base text in each branch
    // that gets here, so the subtraction cannot wrap.
    if (target.url.size() - base.text.size() > HttpClient::kMaxTargetBytes)
        refuseAddress(address, "its path and query are longer than " +
                                   std::to_string(HttpClient::kMaxTargetBytes) + " bytes");
    return target;
}

std::size_t longestServiceAddress(const ServiceBase& base)
{
    return base.text.size() + HttpClient::kMaxTargetBytes;
}

ProxySetting parseProxy(std::string_view text)
{
    if (text.empty())
        return {};
    const HostPort parts = splitHostPort(text);
    ProxySetting proxy;
    // Without a colon the whole text is the port: "8080" gives port 8080, no host and a disabled
    // proxy.
    if (parts.hasColon)
        proxy.host = std::string(parts.host);
    proxy.port = parseInteger(parts.hasColon ? parts.portText : text);
    if (!proxy.enabled())
        return proxy;
    if (!isProxyHost(proxy.host))
        throw Error("Invalid proxy host '" + quotedAddress(proxy.host) +
                    "': expected a host name or an IP address");
    if (proxy.port < 1 || proxy.port > kMaxPort)
        throw Error("Proxy port " + formatInteger(proxy.port) + " is out of range 1-" +
                    formatInteger(kMaxPort));
    return proxy;
}
