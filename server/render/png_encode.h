#pragma once

#include <string>

class QImage;

// The PNG bytes of the image (24-bit RGB), with the service's one fixed compression setting.
std::string encodePng(const QImage& image);
