#pragma once

#include <cstdint>
#include <string>

// Hand-made PNG files for decoder faults: only the bytes a hostile server would choose.
namespace FaultPng {

// A file whose header declares `width` x `height` (8-bit RGB) followed by a few bytes of
// image data and the end chunk: enough for a decoder to act on the declared size.
std::string Claiming(uint32_t width, uint32_t height);

// A valid 1-bit grey image of `width` x `height` that is all black: a few kilobytes that
// inflate to the full picture.
std::string Bomb(uint32_t width, uint32_t height);

// A chunk: length, type, data, and the checksum of type and data.
std::string Chunk(const std::string& type, const std::string& data);

} // namespace FaultPng
