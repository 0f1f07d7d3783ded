#include "png_encode.h"

#include "errors.h"

#include <QImage>

#include <png.h>
#include <zlib.h>

#include <csetjmp>

namespace {

// One fixed filter and run-length deflate: map images are flat fills with
// antialiased edges, where Paeth alone compresses as well as trying every
// filter per row, and run-length matching costs a fraction of the default search.
constexpr int kPngFilter = PNG_FILTER_PAETH;
constexpr int kZlibStrategy = Z_RLE;
constexpr int kZlibLevel = 1;

void append(png_structp png, png_bytep data, png_size_t length)
{
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

void flush(png_structp) {}

// Owns libpng's state; libpng reports failure by jumping back to the caller's setjmp.
class PngWriter {
public:
    PngWriter() : m_png(png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr))
    {
        if (m_png)
            m_info = png_create_info_struct(m_png);
        if (!m_png || !m_info)
            throw Error("PNG encoding failed: out of memory");
    }
    ~PngWriter() { png_destroy_write_struct(&m_png, &m_info); }
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;

    png_structp png() const { return m_png; }
    png_infop info() const { return m_info; }

private:
    png_structp m_png = nullptr;
    png_infop m_info = nullptr;
};

// No C++ object lives in this frame across setjmp, so a libpng error jump skips no destructor.
bool writeRows(const PngWriter& w, const QImage& image, std::string* out)
{
    png_structp png = w.png();
    png_infop info = w.info();
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_write_fn(png, out, append, flush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width()), static_cast<png_uint_32>(image.height()), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, kPngFilter);
    png_set_compression_level(png, kZlibLevel);
    png_set_compression_strategy(png, kZlibStrategy);
    png_write_info(png, info);
    // QImage::Format_RGB32 rows are 0xffRRGGBB words: B, G, R, pad in memory on little-endian.
    if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
        png_set_bgr(png);
        png_set_filler(png, 0, PNG_FILLER_AFTER);
    } else {
        png_set_filler(png, 0, PNG_FILLER_BEFORE);
    }
    for (int y = 0; y < image.height(); ++y)
        png_write_row(png, image.constScanLine(y));
    png_write_end(png, info);
    return true;
}

} // namespace

std::string encodePng(const QImage& image)
{
    if (image.isNull())
        throw Error("PNG encoding failed: empty image");
    const QImage rgb = image.format() == QImage::Format_RGB32 ? image : image.convertToFormat(QImage::Format_RGB32);
    PngWriter writer;
    std::string bytes;
    if (!writeRows(writer, rgb, &bytes))
        throw Error("PNG encoding failed");
    return bytes;
}
