#pragma once

#include <cstdint>
#include <string>

// Hand-made PNG files for decoder faults: only the bytes a hostile server would choose.
namespace FaultPng {

// A file whose header declares `width` x `height` (8-bit RGB) followed by a few bytes of
// image data and the end chunk: enough for a decoder to act on the declared size.
std::string claiming(uint32_t width, uint32_t height);

// How a bomb's pixels are stored.
enum class Samples {
    Grey1,  // 1-bit grey: the smallest rows
    Rgba16, // 16-bit colour with alpha: the widest rows
};

// A valid image of `width` x `height` that is all black: a few kilobytes that inflate to
// the full picture.
std::string bomb(uint32_t width, uint32_t height, Samples samples = Samples::Grey1);

// Bytes each compressed text chunk of TextBomb() inflates to: just under what libpng
// accepts for one chunk by default.
inline constexpr uint32_t kTextBombChunkBytes = 7'900'000;

// A valid all-black 400 x 300 image preceded by `chunks` compressed text chunks (zTXt) of
// kTextBombChunkBytes each, about 8 KB apiece in the file.
std::string textBomb(uint32_t chunks);

// A chunk: length, type, data, and the checksum of type and data.
std::string chunk(const std::string& type, const std::string& data);

} // namespace FaultPng
