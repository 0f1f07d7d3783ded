/*
 * Turns arbitrary bytes into printable text of limited length. One loop, quoted, asks a callable
 * how the front of the remaining bytes shows and how many bytes that uses up, then moves on. The
 * callable of quotedText keeps valid UTF-8 characters and escapes controls and stray bytes; that
 * of quotedAddress goes byte by byte and keeps printable ASCII alone.
 */
#include "quoted_text.h"

#include <cstdio>

namespace {

// How one character of the quoted text shows, and how many bytes of it it takes.
struct Shown {
    std::string text;
    std::size_t chars = 1;
    std::size_t bytes = 1;
};

Shown escaped(const char* format, unsigned code, std::size_t bytes)
{
    // The longest escape, such as \x0A, takes four characters and the terminator.
    char text[8];
    const int chars = std::snprintf(text, sizeof text, format, code);
    return {text, static_cast<std::size_t>(chars), bytes};
}

template <typename Show>
std::string quoted(std::string_view text, Show show)
{
    std::string shown;
    std::size_t shownChars = 0;
    while (!text.empty()) {
        // It must use up at least one byte, or the loop would never end.
        const Shown next = show(text);
        // An escape goes in whole or not at all, and the cut mark comes on top of the limit.
        if (shownChars + next.chars > kMaxQuotedChars)
            return shown + std::string(kQuoteCut);
        shown += next.text;
        shownChars += next.chars;
        text.remove_prefix(next.bytes);
    }
    return shown;
}

struct Utf8Char {
    std::size_t bytes = 0; // 0: not UTF-8
    char32_t code = 0;
};

// The character `text` starts with; overlong forms, surrogates and code points beyond
// U+10FFFF are not UTF-8.
Utf8Char firstChar(std::string_view text)
{
    const auto lead = static_cast<unsigned char>(text.front());
    if (lead < 0x80)
        return {1, lead};
    Utf8Char c;
    // The smallest code that needs this length: C0 80 decodes to 0, below 0x80, and is refused as
    // overlong.
    char32_t least = 0;
    if ((lead & 0xE0) == 0xC0) {
        c = {2, char32_t{lead} & 0x1F};
        least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        c = {3, char32_t{lead} & 0x0F};
        least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        c = {4, char32_t{lead} & 0x07};
        least = 0x10000;
    } else {
        return {};
    }
    if (text.size() < c.bytes)
        return {};
    for (std::size_t i = 1; i < c.bytes; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xC0) != 0x80)
            return {};
        // Six bits from each further byte: C3 A9 gives 0x03, then 0xE9.
        c.code = c.code << 6 | (next & 0x3F);
    }
    if (c.code < least || c.code > 0x10FFFF || (c.code >= 0xD800 && c.code <= 0xDFFF))
        return {};
    return c;
}

bool isControl(char32_t code)
{
    return code < 0x20 || (code >= 0x7F && code <= 0x9F);
}

} // namespace

std::string quotedText(std::string_view text)
{
    return quoted(text, [](std::string_view rest) -> Shown {
        const Utf8Char c = firstChar(rest);
        if (c.bytes == 0)
            return escaped("\\x%02X", static_cast<unsigned char>(rest.front()), 1);
        // A C1 control takes two bytes but shows as one escape: C2 85 becomes \x85.
        if (isControl(c.code))
            return escaped("\\x%02X", static_cast<unsigned>(c.code), c.bytes);
        return {std::string(rest.substr(0, c.bytes)), 1, c.bytes};
    });
}

std::string quotedAddress(std::string_view address)
{
    return quoted(address, [](std::string_view rest) -> Shown {
        const auto byte = static_cast<unsigned char>(rest.front());
        if (byte < 0x20 || byte >= 0x7F)
            return escaped("%%%02X", byte, 1);
        return {std::string(1, rest.front())};
    });
}
