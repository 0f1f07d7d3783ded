#pragma once

#include <string>

// A PNG that decodes like a rendered map tile of the service: shaded relief with grain,
// water, parks, roads and labels, so it compresses no better than a real one.
std::string renderMapPng(int width, int height);
