#pragma once

#include <string>
#include <string_view>

// Title of the error box: the executable's file name without its folder, cut at the
// first ".", all but the first character in lower case.
std::string errorBoxTitle(std::string_view executablePath);

// The failure's message, with a "." added when its last character sorts after ".".
std::string errorBoxText(std::string_view message);
