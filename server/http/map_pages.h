#pragma once

#include "view_frame.h"

#include <string>

namespace mapserver {

// The view the start page leads to: central Hungary, 400 x 300.
ViewFrame defaultView();

// Path and query that ask for the map page of a view; the client continues it
// with "rq=draw&lat=...".
inline constexpr const char* kRetriever = "/map?";

std::string drawAddress(const ViewFrame& view);
std::string imageAddress(const ViewFrame& view);

// Sends the client (or a browser) on to the default view's map page.
std::string startPage();

// Declares the view as script variables (each "var NAME = VALUE;") and shows
// the image; in a browser a click re-centres, links zoom in and out.
std::string mapPage(const ViewFrame& view);

} // namespace mapserver
