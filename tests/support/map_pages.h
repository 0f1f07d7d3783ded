#pragma once

#include <QRgb>

#include <string>

// A view as a map page declares it.
struct PageView {
    std::string centreLat = "47.5";
    std::string centreLon = "19.5";
    std::string zoomCurrent = "400";
    std::string zoomOut = "800";
    std::string retriever = "/map?";
    std::string imageName = "/image.png?v=1";
    std::string west = "19.4";
    std::string north = "47.56";
    std::string scaleLat = "-0.0004";
    std::string scaleLon = "0.0005";
};

// A map page in the service's form: the view as script variables.
std::string mapPage(const PageView& view);
// A start page whose script sends the browser to `path`.
std::string startPage(const std::string& path);
// A PNG of the given size filled with one colour.
std::string pngBytes(int width, int height, QRgb colour);
