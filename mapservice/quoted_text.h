#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Text from outside the client (a service's output, a reason phrase, an address read from a
// page) as a message quotes it: one line, enough to recognise it, never an error box wider
// than the screen. Once kMaxQuotedChars characters are shown, kQuoteCut stands for the rest.
inline constexpr std::size_t kMaxQuotedChars = 200;
inline constexpr std::string_view kQuoteCut = "...";

// UTF-8 shows as it is; control characters (DEL and C1 among them) and bytes that are not
// UTF-8 become \xNN.
std::string quotedText(std::string_view text);

// An address as its bytes would be written in it: control bytes and every byte above 0x7E
// become %XX, since page bytes are seldom UTF-8.
std::string quotedAddress(std::string_view address);
