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
// Everything one decoding holds at once: the picture and the decoder's working memory.
inline constexpr uint64_t kMaxPngDecodingBytes = uint64_t{64} * 1024 * 1024;

// The most memory decoding a picture of this size and sample depth (1 to 16 bits) holds.
uint64_t pngDecodingBytes(uint32_t width, uint32_t height, int bitDepth);

// Decodes the file into an opaque Format_RGB32 image. Alpha is dropped, not composited:
// a transparent pixel shows its stored colour. Safe to call from any thread.
QImage loadPng(const std::string& path);
