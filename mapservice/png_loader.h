#pragma once

#include "errors.h"

#include <QImage>

#include <cstdint>
#include <string>

// A PNG file that cannot be read; the message is the decoder's own or names the limit hit.
class PngError : public Error {
public:
    using Error::Error;
};

// A map image is a few hundred kilobytes; these only keep a hostile file from exhausting memory.
inline constexpr int64_t kMaxPngFileBytes = int64_t{64} * 1024 * 1024;
inline constexpr uint64_t kMaxPngPixelBytes = uint64_t{64} * 1024 * 1024;

// Decodes the file into an opaque Format_RGB32 image. Alpha is dropped, not composited:
// a transparent pixel shows its stored colour.
QImage loadPng(const std::string& path);
