#include "png_loader.h"

#include <png.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace {

constexpr size_t kMessageCapacity = 256;
constexpr png_uint_32 kBytesPerPixel = 4;
// Each side alone may use the whole budget; the cost of both is checked after the header.
constexpr png_uint_32 kMaxPngSide = static_cast<png_uint_32>(kMaxPngDecodingBytes / kBytesPerPixel);

// libpng holds two working rows (the current and the previous one) as wide as the widest
// pixel of any step: 4 bytes, or 8 once a 16-bit sample is widened to colour with filler.
// A row is rounded up to 8 pixels, plus a few bytes of libpng's own.
constexpr uint64_t kWorkingRows = 2;
constexpr uint64_t kWorkingPixelBytes = 4;
constexpr uint64_t kWideWorkingPixelBytes = 8;
constexpr uint64_t kRowRounding = 8;
constexpr uint64_t kRowSlackBytes = 64;
// zlib's window and state, libpng's structures and the file's buffer.
constexpr uint64_t kDecoderFixedBytes = 64 * 1024;

// Everything the decoding steps touch. Trivially destructible, so nothing is skipped
// when libpng long-jumps out of its frames back into a step.
struct PngReader {
    FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    // The picture's first row and the distance between rows.
    png_bytep pixels = nullptr;
    size_t stride = 0;
    char message[kMessageCapacity] = {};
};

void onPngError(png_structp png, png_const_charp text)
{
    auto* reader = static_cast<PngReader*>(png_get_error_ptr(png));
    std::snprintf(reader->message, sizeof reader->message, "%s", text);
    png_longjmp(png, 1);
}

// Warnings leave the image usable and there is nobody to tell.
void onPngWarning(png_structp, png_const_charp) {}

PngError cannotOpen(const std::string& path, const std::string& reason)
{
    return PngError("Cannot open file " + path + ": " + reason);
}

PngError cannotOpen(const std::string& path, int error)
{
    return cannotOpen(path, std::generic_category().message(error));
}

[[noreturn]] void closeAndThrow(int fd, const PngError& error)
{
    ::close(fd);
    throw error;
}

// Owns the open file and the libpng structures, releasing them on every path.
class PngSession {
public:
    explicit PngSession(const std::string& path)
    {
        // Non-blocking, so a FIFO in the file's place cannot hang the query; a link in its
        // place is not followed.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
        if (fd < 0 && errno == ELOOP)
            throw cannotOpen(path, "it is a symbolic link");
        if (fd < 0)
            throw cannotOpen(path, errno);
        struct stat status {};
        if (::fstat(fd, &status) != 0)
            closeAndThrow(fd, cannotOpen(path, errno));
        if (S_ISDIR(status.st_mode))
            closeAndThrow(fd, cannotOpen(path, EISDIR));
        if (!S_ISREG(status.st_mode))
            closeAndThrow(fd, cannotOpen(path, "not a regular file"));
        if (status.st_size > kMaxPngFileBytes)
            closeAndThrow(fd, PngError("File " + path + " is too large for a map image (over " +
                                        std::to_string(kMaxPngFileBytes / (1024 * 1024)) +
                                        " MiB)"));
        m_reader.file = ::fdopen(fd, "rb");
        if (!m_reader.file)
            closeAndThrow(fd, cannotOpen(path, errno));
        m_reader.png =
            png_create_read_struct(PNG_LIBPNG_VER_STRING, &m_reader, onPngError, onPngWarning);
        if (m_reader.png)
            m_reader.info = png_create_info_struct(m_reader.png);
        if (!m_reader.info) {
            release();
            throw PngError("Not enough memory to decode " + path);
        }
    }

    ~PngSession() { release(); }

    PngSession(const PngSession&) = delete;
    PngSession& operator=(const PngSession&) = delete;

    PngReader& reader() { return m_reader; }

private:
    void release()
    {
        if (m_reader.png)
            png_destroy_read_struct(&m_reader.png, m_reader.info ? &m_reader.info : nullptr,
                                    nullptr);
        if (m_reader.file)
            std::fclose(m_reader.file);
        m_reader = PngReader{};
    }

    PngReader m_reader;
};

// The two steps below call setjmp: they hold no object with a destructor.

bool readHeader(PngReader& r)
{
    if (setjmp(png_jmpbuf(r.png)))
        return false;
    png_init_io(r.png, r.file);
    png_set_user_limits(r.png, kMaxPngSide, kMaxPngSide);
    // The picture needs none of the ancillary chunks (text, colour profiles and the like):
    // each is skipped unread, so none costs memory whatever their number or size.
    png_set_keep_unknown_chunks(r.png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_read_info(r.png, r.info);
    r.width = png_get_image_width(r.png, r.info);
    r.height = png_get_image_height(r.png, r.info);
    r.bitDepth = png_get_bit_depth(r.png, r.info);
    return true;
}

// Every colour type and depth becomes 8-bit B, G, R, 0xFF (the bytes of a 0xFFRRGGBB word
// on a little-endian machine). The picture is whole once its last row is in: nothing after
// the image data is read, so a file cut or damaged past it (the end chunk missing, say)
// still shows, as other viewers show it.
bool readPixels(PngReader& r)
{
    if (setjmp(png_jmpbuf(r.png)))
        return false;
    const png_byte colorType = png_get_color_type(r.png, r.info);
    const png_byte bitDepth = png_get_bit_depth(r.png, r.info);
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(r.png);
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8)
        png_set_expand_gray_1_2_4_to_8(r.png);
    png_set_strip_16(r.png);
    png_set_strip_alpha(r.png);
    png_set_gray_to_rgb(r.png);
    if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
        png_set_bgr(r.png);
        png_set_filler(r.png, 0xFF, PNG_FILLER_AFTER);
    } else {
        png_set_filler(r.png, 0xFF, PNG_FILLER_BEFORE);
    }
    const int passes = png_set_interlace_handling(r.png);
    png_read_update_info(r.png, r.info);
    if (png_get_rowbytes(r.png, r.info) != static_cast<size_t>(r.width) * kBytesPerPixel)
        png_error(r.png, "Unsupported pixel layout");
    // Row by row straight into the picture: a table of row pointers would cost more than
    // the picture itself for a one-pixel-wide image.
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < r.height; ++y)
            png_read_row(r.png, r.pixels + size_t{y} * r.stride, nullptr);
    return true;
}

[[noreturn]] void failDecoding(const PngReader& r)
{
    throw PngError(r.message[0] != '\0' ? r.message : "PNG decoding failed");
}

} // namespace

uint64_t pngDecodingBytes(uint32_t width, uint32_t height, int bitDepth)
{
    const uint64_t workingPixelBytes = bitDepth > 8 ? kWideWorkingPixelBytes : kWorkingPixelBytes;
    const uint64_t roundedWidth =
        (uint64_t{width} + kRowRounding - 1) / kRowRounding * kRowRounding;
    return uint64_t{width} * height * kBytesPerPixel +
           kWorkingRows * (roundedWidth * workingPixelBytes + kRowSlackBytes) + kDecoderFixedBytes;
}

QImage loadPng(const std::string& path)
{
    PngSession session(path);
    PngReader& r = session.reader();
    if (!readHeader(r))
        failDecoding(r);

    if (pngDecodingBytes(r.width, r.height, r.bitDepth) > kMaxPngDecodingBytes)
        throw PngError("PNG image of " + std::to_string(r.width) + " x " +
                        std::to_string(r.height) + " pixels is too large (over " +
                        std::to_string(kMaxPngDecodingBytes / (1024 * 1024)) + " MiB)");

    QImage image(static_cast<int>(r.width), static_cast<int>(r.height), QImage::Format_RGB32);
    if (image.isNull())
        throw PngError("Not enough memory for a PNG image of " + std::to_string(r.width) +
                        " x " + std::to_string(r.height) + " pixels");
    r.pixels = image.bits();
    r.stride = static_cast<size_t>(image.bytesPerLine());
    if (!readPixels(r))
        failDecoding(r);
    return image;
}
