#include "fault_png.h"

#include <zlib.h>

#include <stdexcept>
#include <vector>

namespace {

constexpr char kSignature[] = "\x89PNG\r\n\x1a\n";
constexpr uint8_t kGrey = 0;
constexpr uint8_t kRgb = 2;

std::string BigEndian(uint32_t value)
{
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
            static_cast<char>(value >> 8), static_cast<char>(value)};
}

std::string Header(uint32_t width, uint32_t height, uint8_t bitDepth, uint8_t colourType)
{
    std::string data = BigEndian(width) + BigEndian(height);
    data += static_cast<char>(bitDepth);
    data += static_cast<char>(colourType);
    data += std::string(3, '\0'); // deflate, adaptive filters, no interlace
    return FaultPng::Chunk("IHDR", data);
}

// Deflates `rows` copies of `row` without ever holding the inflated image.
std::string DeflateRepeated(const std::string& row, uint32_t rows)
{
    z_stream stream{};
    if (deflateInit(&stream, Z_BEST_COMPRESSION) != Z_OK)
        throw std::runtime_error("deflateInit failed");
    std::string out;
    std::vector<unsigned char> buffer(64 * 1024);
    std::vector<unsigned char> input(row.begin(), row.end());
    for (uint32_t y = 0; y <= rows; ++y) {
        const bool last = y == rows;
        stream.next_in = last ? nullptr : input.data();
        stream.avail_in = last ? 0 : static_cast<uInt>(input.size());
        int status = Z_OK;
        do {
            stream.next_out = buffer.data();
            stream.avail_out = static_cast<uInt>(buffer.size());
            status = deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            out.append(reinterpret_cast<const char*>(buffer.data()),
                       buffer.size() - stream.avail_out);
        } while (stream.avail_out == 0 || (last && status != Z_STREAM_END));
    }
    deflateEnd(&stream);
    return out;
}

} // namespace

namespace FaultPng {

std::string Chunk(const std::string& type, const std::string& data)
{
    const std::string body = type + data;
    const auto crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
    return BigEndian(static_cast<uint32_t>(data.size())) + body + BigEndian(crc);
}

std::string Claiming(uint32_t width, uint32_t height)
{
    return std::string(kSignature, 8) + Header(width, height, 8, kRgb) +
           Chunk("IDAT", DeflateRepeated(std::string(4, '\0'), 1)) + Chunk("IEND", "");
}

std::string Bomb(uint32_t width, uint32_t height)
{
    // Each row: the filter byte, then one bit per pixel.
    const std::string row(1 + (width + 7) / 8, '\0');
    return std::string(kSignature, 8) + Header(width, height, 1, kGrey) +
           Chunk("IDAT", DeflateRepeated(row, height)) + Chunk("IEND", "");
}

} // namespace FaultPng
