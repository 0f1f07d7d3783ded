#pragma once

#include "png_loader.h"

#include <cstdint>
#include <limits>

// The longest side whose decoding still fits the decoder's memory limit, given how the
// cost of a picture grows with that side.
template <typename Cost>
uint32_t longestSideWithinLimit(Cost cost)
{
    uint32_t fits = 1;
    uint32_t tooLong = std::numeric_limits<uint32_t>::max();
    while (tooLong - fits > 1) {
        const uint32_t middle = fits + (tooLong - fits) / 2;
        (cost(middle) <= kMaxPngDecodingBytes ? fits : tooLong) = middle;
    }
    return fits;
}
