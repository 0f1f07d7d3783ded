/*
 * Builds PNG files in memory by joining the signature and checksummed chunks. Image data and long
 * texts come from deflateRepeated(), which compresses one row many times over, so the memory used
 * follows the compressed size and not the size claimed. textBomb() reuses a finished picture from
 * bomb() and inserts its chunks after the header.
 */
#include "fault_png.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace {

// The array also holds the literal's closing zero, so users pass the length 8 explicitly.
constexpr char kSignature[] = "\x89PNG\r\n\x1a\n";
constexpr uint8_t kGrey = 0;
constexpr uint8_t kRgb = 2;
constexpr uint8_t kRgba = 6;

std::string bigEndian(uint32_t value)
{
    // The highest byte goes first: 400 becomes 0, 0, 1, 144.
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
            static_cast<char>(value >> 8), static_cast<char>(value)};
}

std::string header(uint32_t width, uint32_t height, uint8_t bitDepth, uint8_t colourType)
{
    std::string data = bigEndian(width) + bigEndian(height);
    data += static_cast<char>(bitDepth);
    data += static_cast<char>(colourType);
    data += std::string(3, '\0'); // deflate, adaptive filters, no interlace
    return FaultPng::chunk("IHDR", data);
}

// Deflates `rows` copies of `row` without ever holding the inflated image.
std::string deflateRepeated(const std::string& row, uint32_t rows)
{
    z_stream stream{};
    if (deflateInit(&stream, Z_BEST_COMPRESSION) != Z_OK)
        throw std::runtime_error("deflateInit failed");
    std::string out;
    constexpr std::size_t kBlockBytes = 64 * 1024;
    std::vector<unsigned char> buffer(kBlockBytes);
    // Short rows go in blocks of many: a call per row would take seconds for millions.
    const uint32_t rowsPerBlock =
        static_cast<uint32_t>(std::max<std::size_t>(1, kBlockBytes / row.size()));
    // A 400-pixel grey row has 51 bytes, so a block holds 1285 rows. A row longer than kBlockBytes
    // makes a block of its own. The row must not be empty, as its size is the divisor above.
    std::vector<unsigned char> block;
    for (uint32_t i = 0; i < rowsPerBlock; ++i)
        block.insert(block.end(), row.begin(), row.end());
    uint32_t done = 0;
    for (bool last = false; !last;) {
        const uint32_t count = std::min(rowsPerBlock, rows - done);
        done += count;
        // The pass after the last row has a count of 0: it feeds nothing and only finishes the
        // stream, so even zero rows give a complete one.
        last = count == 0;
        stream.next_in = last ? nullptr : block.data();
        stream.avail_in = static_cast<uInt>(count * row.size());
        int status = Z_OK;
        // A full buffer may mean that more output is pending, so deflate is called again. The last
        // pass must go on until the end of the stream is reported, or the final bytes would be
        // missing.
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

std::string chunk(const std::string& type, const std::string& data)
{
    const std::string body = type + data;
    const auto crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
    // The length counts the data alone, so an empty chunk still takes 12 bytes: length, type and
    // checksum.
    return bigEndian(static_cast<uint32_t>(data.size())) + body + bigEndian(crc);
}

std::string claiming(uint32_t width, uint32_t height)
{
    // Four zero bytes make one row of a single RGB pixel: the filter byte and three samples. Any
    // larger picture runs short of data.
    return std::string(kSignature, 8) + header(width, height, 8, kRgb) +
           chunk("IDAT", deflateRepeated(std::string(4, '\0'), 1)) + chunk("IEND", "");
}

std::string bomb(uint32_t width, uint32_t height, Samples samples)
{
    const bool grey = samples == Samples::Grey1;
    // Each row: the filter byte, then the samples (all zero: black, and transparent).
    const std::size_t sampleBytes = grey ? (width + 7) / 8 : std::size_t{width} * 8;
    // Grey rows round up to whole bytes: 400 pixels take 50, 401 take 51. The wide format has four
    // samples of two bytes, hence 8 per pixel.
    const std::string row(1 + sampleBytes, '\0');
    return std::string(kSignature, 8) + header(width, height, grey ? 1 : 16, grey ? kGrey : kRgba) +
           chunk("IDAT", deflateRepeated(row, height)) + chunk("IEND", "");
}

std::string textBomb(uint32_t chunks)
{
    // 79 pieces make up one text; a remainder would be lost in the division below, so the
    // assertion forbids it.
    constexpr uint32_t kPiece = 100'000;
    static_assert(kTextBombChunkBytes % kPiece == 0);
    // Keyword, its terminator, compression method 0, then the compressed text.
    const std::string text =
        std::string("Comment") + '\0' + '\0' +
        deflateRepeated(std::string(kPiece, 'a'), kTextBombChunkBytes / kPiece);
    const std::string picture = bomb(400, 300);
    // The 12 bytes frame the chunk and the 13 are its data: two sizes of four bytes and five
    // single bytes.
    const std::size_t headerEnd = 8 + 12 + 13; // signature and IHDR
    std::string file = picture.substr(0, headerEnd);
    const std::string textChunk = chunk("zTXt", text);
    file.reserve(picture.size() + chunks * textChunk.size());
    for (uint32_t i = 0; i < chunks; ++i)
        file += textChunk;
    return file + picture.substr(headerEnd);
}

} // namespace FaultPng
