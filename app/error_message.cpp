/*
 * Plain string work behind the error box's title and text.
 */
#include "error_message.h"

#include <cctype>

std::string errorBoxTitle(std::string_view executablePath)
{
    const size_t slash = executablePath.find_last_of('/');
    std::string_view name =
        slash == std::string_view::npos ? executablePath : executablePath.substr(slash + 1);
    // MapClient.bin becomes MapClient here and Mapclient after the loop; without a dot, find()
    // gives npos and the name stays whole.
    name = name.substr(0, name.find('.'));
    std::string title(name);
    for (size_t i = 1; i < title.size(); ++i)
        title[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(title[i])));
    return title;
}

std::string errorBoxText(std::string_view message)
{
    std::string text(message);
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.')
        text += '.';
    return text;
}
