/*
 * Checks the PNG loader with files written to the working directory: good pictures must decode to
 * opaque RGB32 pixels, and damaged, oversized or unsuitable files must raise PngError. The
 * pictures come from Qt's own writer, from libpng through RawPng for chosen colour types and
 * depths, and from chunks assembled by hand for false headers and broken data. For the libpng
 * pictures a PixelMaker gives the samples and the expected colour together, and fill collects both
 * in the same order. Further tests compare pngDecodingBytes with the loader's own verdict around
 * the memory limit, and count open descriptors after successes and failures.
 */
#include "decoding_limit.h"
#include "png_loader.h"

#include <png.h>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QtEndian>
#include <QtTest>

#include <csetjmp>
#include <cstdio>
#include <functional>
#include <limits>
#include <vector>

namespace {

// A PNG described sample by sample, written with libpng so every colour type,
// depth, transparency form and interlacing can be produced.
struct RawPng {
    RawPng(int w, int h, int type, int depth = 8, bool adam7 = false)
        : width(w), height(h), colorType(type), bitDepth(depth), interlaced(adam7)
    {
    }

    // Returns a changed copy, so a palette can be added to a temporary or a const shape inside an
    // expression, as the case table does.
    RawPng withPalette(std::vector<png_color> colours, std::vector<png_byte> alpha = {}) const
    {
        RawPng copy = *this;
        copy.palette = std::move(colours);
        copy.trnsAlpha = std::move(alpha);
        return copy;
    }

    int width;
    int height;
    int colorType;
    int bitDepth;
    bool interlaced;
    // Empty means that no palette chunk is written.
    std::vector<png_color> palette;
    // Alpha by palette index. It may be shorter than the palette; under the PNG standard the
    // remaining entries are opaque.
    std::vector<png_byte> trnsAlpha;
    // For gray and RGB pictures, which mark one colour as transparent instead of listing alpha
    // values.
    bool hasTrnsColor = false;
    png_color_16 trnsColor{};
    // Each sample must fit in bitDepth bits: packRows joins small samples without masking them, so
    // a larger one would spill into its neighbour.
    std::vector<unsigned> samples; // row-major, all channels of a pixel in a row
};

int channelCount(int colorType)
{
    switch (colorType) {
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        return 2;
    case PNG_COLOR_TYPE_RGB:
        return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        return 4;
    // Gray and palette pictures have one sample a pixel.
    default:
        return 1;
    }
}

// Lays the samples out as PNG rows, each starting on a fresh byte. Interlaced pictures get full
// rows too, because png_write_image splits them into passes itself. The samples must already be
// complete: height times width times channels of them.
std::vector<std::vector<png_byte>> packRows(const RawPng& raw)
{
    const int perRow = raw.width * channelCount(raw.colorType);
    std::vector<std::vector<png_byte>> rows;
    for (int y = 0; y < raw.height; ++y) {
        std::vector<png_byte> row;
        unsigned bits = 0;
        int filled = 0;
        for (int i = 0; i < perRow; ++i) {
            const unsigned sample = raw.samples[static_cast<size_t>(y * perRow + i)];
            if (raw.bitDepth == 16) {
                // PNG stores 16-bit samples high byte first: 0x1234 becomes 12 34.
                row.push_back(static_cast<png_byte>(sample >> 8));
                row.push_back(static_cast<png_byte>(sample & 0xFF));
            } else if (raw.bitDepth == 8) {
                row.push_back(static_cast<png_byte>(sample));
            } else {
                // The leftmost pixel ends up in the highest bits: the 2-bit samples 0, 1, 2, 3
                // give 00011011, or 0x1B. The depths 1, 2 and 4 all divide 8, so filled meets 8
                // exactly and no sample straddles two bytes.
                bits = (bits << raw.bitDepth) | sample;
                filled += raw.bitDepth;
                if (filled == 8) {
                    row.push_back(static_cast<png_byte>(bits));
                    bits = 0;
                    filled = 0;
                }
            }
        }
        // A row that ends inside a byte is moved up to the high bits. Eleven 1-bit pixels fill one
        // byte and leave 3 bits, which are shifted left by 5.
        if (filled > 0)
            row.push_back(static_cast<png_byte>(bits << (8 - filled)));
        rows.push_back(row);
    }
    return rows;
}

// Holds no object with a destructor, since libpng may long-jump back here.
bool writeWithLibpng(const char* path, const RawPng* raw, png_bytepp rows)
{
    FILE* file = std::fopen(path, "wb");
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // If png is null, info is null as well, so the first test keeps png_jmpbuf away from a null
    // pointer. Any libpng error further down returns here with a nonzero value and enters the
    // cleanup. The variables used there were set before setjmp and are unchanged since, so they
    // still hold defined values after the jump.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(raw->width),
                 static_cast<png_uint_32>(raw->height), raw->bitDepth, raw->colorType,
                 raw->interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!raw->palette.empty())
        png_set_PLTE(png, info, raw->palette.data(), static_cast<int>(raw->palette.size()));
    // The transparency chunk has two forms, an alpha list for palettes and a single colour for
    // gray or RGB; the form not in use is passed as null.
    if (!raw->trnsAlpha.empty() || raw->hasTrnsColor)
        png_set_tRNS(png, info, raw->trnsAlpha.empty() ? nullptr : raw->trnsAlpha.data(),
                     static_cast<int>(raw->trnsAlpha.size()),
                     raw->hasTrnsColor ? &raw->trnsColor : nullptr);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // The result of fclose counts too, since buffered bytes may be written only now and a full
    // disk would show up here.
    return std::fclose(file) == 0;
}

bool writeRawPng(const QString& path, const RawPng& raw)
{
    // packed owns the bytes and rows only points into it, so packed must stay alive and unchanged
    // until libpng has finished.
    std::vector<std::vector<png_byte>> packed = packRows(raw);
    std::vector<png_bytep> rows;
    for (auto& row : packed)
        rows.push_back(row.data());
    return writeWithLibpng(QFile::encodeName(path).constData(), &raw, rows.data());
}

// Builds samples and the expected opaque colours pixel by pixel.
using PixelMaker = std::function<std::vector<unsigned>(int x, int y, QRgb& expected)>;

// Takes raw by value, so the shape in the case table stays without samples. Both lists grow row by
// row, which is the order packRows reads and the order decodes expects at y * width + x.
RawPng fill(RawPng raw, QList<QRgb>& expected, const PixelMaker& pixel)
{
    for (int y = 0; y < raw.height; ++y) {
        for (int x = 0; x < raw.width; ++x) {
            QRgb colour = 0;
            // The call that supplies the samples also sets colour. It runs once, before the loop
            // body, so colour is ready when it is appended below.
            for (unsigned sample : pixel(x, y, colour))
                raw.samples.push_back(sample);
            expected.push_back(colour);
        }
    }
    return raw;
}

QRgb gray(unsigned v)
{
    return qRgb(static_cast<int>(v), static_cast<int>(v), static_cast<int>(v));
}

// The checksum that ends every PNG chunk, computed bit by bit. It must be right in the files built
// here, or the loader would refuse them for the checksum and not for the fault under test.
uint32_t crc32(const QByteArray& data)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (char c : data) {
        // Without the cast a byte from 0x80 up could be sign-extended and disturb the upper 24
        // bits.
        crc ^= static_cast<unsigned char>(c);
        // The subtraction gives all ones when the lowest bit is set and zero otherwise, so the
        // polynomial is applied only when a 1 is shifted out.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray bigEndian(uint32_t v)
{
    QByteArray out;
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(static_cast<char>((v >> shift) & 0xFF));
    return out;
}

// The length counts the data alone, while the checksum covers type and data but not the length. A
// chunk without data therefore takes 12 bytes.
QByteArray chunk(const QByteArray& type, const QByteArray& data)
{
    return bigEndian(static_cast<uint32_t>(data.size())) + type + data + bigEndian(crc32(type + data));
}

const QByteArray kSignature("\x89PNG\r\n\x1a\n", 8);

// The five header bytes that follow width and height: bit depth, colour type, compression, filter
// and interlacing. They contain zeros, so they have to be copied with an explicit length of 5.
// boundsDecodingMemory reads the bit depth back from the first one.
constexpr char kRgb8[] = "\x08\x02\x00\x00\x00";
constexpr char kGrey8[] = "\x08\x00\x00\x00\x00";
constexpr char kGrey1[] = "\x01\x00\x00\x00\x00";
constexpr char kRgba16[] = "\x10\x06\x00\x00\x00";

QByteArray header(uint32_t width, uint32_t height, const char* format)
{
    return kSignature + chunk("IHDR", bigEndian(width) + bigEndian(height) + QByteArray(format, 5));
}

// A well-formed IHDR claiming the given size, followed by a token IDAT and IEND.
QByteArray headerClaiming(uint32_t width, uint32_t height, const char* format = kRgb8)
{
    // Holds no rows, so even a header with an acceptable size cannot lead to a picture.
    // boundsDecodingMemory relies on that when it expects an error for every row.
    const QByteArray emptyDeflate("\x78\x9c\x03\x00\x00\x00\x00\x01", 8);
    return header(width, height, format) + chunk("IDAT", emptyDeflate) + chunk("IEND", {});
}

// A zlib stream holding `data` in one stored (uncompressed) block.
QByteArray zlibStored(const QByteArray& data)
{
    // A stored block has a 16-bit length, so data must not exceed 65535 bytes; a longer input
    // would have its length cut.
    const auto length = static_cast<uint16_t>(data.size());
    uint32_t a = 1;
    uint32_t b = 0;
    for (char c : data) {
        // Adler-32: a starts at 1 and sums the bytes, b sums the successive values of a. For the
        // single byte 0x10 both end at 17, which gives the trailer 00 11 00 11.
        a = (a + static_cast<unsigned char>(c)) % 65521;
        b = (b + a) % 65521;
    }
    QByteArray out("\x78\x01\x01", 3);
    // The block length goes low byte first, followed by its complement, unlike the checksum at the
    // end, which goes high byte first. A length of 8 is written as 08 00 F7 FF.
    out.append(static_cast<char>(length & 0xFF)).append(static_cast<char>(length >> 8));
    out.append(static_cast<char>(~length & 0xFF)).append(static_cast<char>((~length >> 8) & 0xFF));
    return out + data + bigEndian(b << 16 | a);
}

// Where the chunk after the last image data chunk begins.
qsizetype imageDataEnd(const QByteArray& png)
{
    // Stays -1 if there is no image data. Image data may be split over several chunks, so end is
    // overwritten at each one and the last wins.
    qsizetype end = -1;
    // A chunk takes at least 12 bytes: length, type and checksum of 4 each. The condition thus
    // guarantees that the length field can be read. The lengths are followed as they stand, so the
    // input should be a whole PNG.
    for (qsizetype at = kSignature.size(); at + 12 <= png.size();) {
        const qsizetype next = at + 12 + static_cast<qsizetype>(
            qFromBigEndian<uint32_t>(reinterpret_cast<const uchar*>(png.constData() + at)));
        if (png.mid(at + 4, 4) == "IDAT")
            end = next;
        at = next;
    }
    return end;
}

// Chunks the picture does not need, as a writer might add them after the header.
QByteArray ancillaryChunks()
{
    // The zero byte is appended as a character because a string literal would end at it. The
    // compressed chunks built with this carry payloads that are no deflate stream, so a loader
    // that insisted on unpacking them would fail.
    const QByteArray keyword = QByteArray("Comment") + '\0';
    return chunk("tEXt", keyword + "plain text") +
           chunk("zTXt", keyword + '\0' + "not a deflate stream") +
           chunk("iTXt", keyword + QByteArray(2, '\0') + "en" + '\0' + "Kommentar" + '\0' + "text") +
           chunk("iCCP", QByteArray("profile") + '\0' + '\0' + "not a profile") +
           chunk("prVt", "a chunk of the writer's own");
}

// True only if every byte was accepted. The file is closed, and so flushed, when the function
// returns, which lets the loader open it straight away.
bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The pattern is fixed, so every call gives the same picture, yet irregular enough to compress
// badly. The callers need a file long enough that cutting it at half, or at 300 bytes, ends inside
// the image data.
QByteArray noisePng()
{
    QImage image(64, 64, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb((x * 37 + y * 11) & 255, (x * y * 7) & 255, (x ^ y) * 3 & 255));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

int openDescriptors()
{
    // Linux lists a process's open descriptors in this folder. QDir::System also brings in entries
    // that lead to pipes, sockets and devices. Reading the folder takes a descriptor itself, but
    // it does so in both counts and cancels out in the comparison.
    return static_cast<int>(QDir("/proc/self/fd").entryList(QDir::Files | QDir::System).size());
}

} // namespace

class TestPngLoader : public QObject {
    Q_OBJECT

private slots:
    void decodes_data();
    void decodes();
    void refuses_data();
    void refuses();
    void refusesOversizedFile();
    void boundsDecodingMemory_data();
    void boundsDecodingMemory();
    void releasesFilesOnEveryPath();
};

// The files are written while the table is being filled, and the rows only name them, so each
// picture needs a file name of its own and must stay in place until decodes has run.
void TestPngLoader::decodes_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QList<QRgb>>("expected");

    {
        QImage image(3, 2, QImage::Format_RGB32);
        const QList<QRgb> colours = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255),
                                     qRgb(1, 2, 3), qRgb(250, 251, 252), qRgb(128, 64, 32)};
        for (int i = 0; i < colours.size(); ++i)
            image.setPixel(i % 3, i / 3, colours[i]);
        QVERIFY(image.save("qt_rgb.png", "PNG"));
        QTest::newRow("RGB saved by Qt") << "qt_rgb.png" << 3 << 2 << colours;
    }
    {
        QImage image(2, 2, QImage::Format_Grayscale8);
        const QList<int> levels = {0, 50, 128, 255};
        QList<QRgb> colours;
        for (int i = 0; i < levels.size(); ++i) {
            // Goes through scanLine for each row because QImage pads rows to 4 bytes: with a width
            // of 2 the second row does not follow directly after the first.
            image.scanLine(i / 2)[i % 2] = static_cast<uchar>(levels[i]);
            colours.push_back(gray(static_cast<unsigned>(levels[i])));
        }
        QVERIFY(image.save("qt_gray.png", "PNG"));
        QTest::newRow("gray saved by Qt") << "qt_gray.png" << 2 << 2 << colours;
    }
    {
        QImage image(2, 2, QImage::Format_Indexed8);
        const QList<QRgb> table = {qRgb(255, 0, 0), qRgb(0, 128, 0), qRgb(0, 0, 200), qRgb(12, 34, 56)};
        image.setColorTable(table);
        // The indices run backwards, 3 to 0, so a pixel's index differs from its position and a
        // loader that mixed the two up would be caught.
        for (int i = 0; i < 4; ++i)
            image.setPixel(i % 2, i / 2, static_cast<uint>(3 - i));
        QVERIFY(image.save("qt_palette.png", "PNG"));
        QTest::newRow("palette saved by Qt")
            << "qt_palette.png" << 2 << 2 << QList<QRgb>{table[3], table[2], table[1], table[0]};
    }

    {
        // The picture is whole once its last row is in: what follows the image data is
        // not needed, so a file cut or damaged there still shows.
        QImage image(3, 2, QImage::Format_RGB32);
        const QList<QRgb> colours = {qRgb(9, 8, 7), qRgb(0, 255, 0), qRgb(0, 0, 255),
                                     qRgb(1, 2, 3), qRgb(250, 251, 252), qRgb(128, 64, 32)};
        for (int i = 0; i < colours.size(); ++i)
            image.setPixel(i % 3, i / 3, colours[i]);
        QByteArray whole;
        QBuffer buffer(&whole);
        QVERIFY(buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "PNG"));
        const qsizetype dataEnd = imageDataEnd(whole);
        // Makes sure that only the end chunk follows the image data, so the cuts below remove
        // nothing else.
        QCOMPARE(whole.mid(dataEnd + 4, 4), QByteArray("IEND"));
        // 8 bytes of signature and 25 of header chunk, which are 13 of data and 12 of framing.
        constexpr qsizetype kHeaderEnd = 33;

        QVERIFY(writeBytes("no_end.png", whole.left(dataEnd)));
        QTest::newRow("image data complete, no end chunk") << "no_end.png" << 3 << 2 << colours;
        QVERIFY(writeBytes("end_cut.png", whole.left(whole.size() - 1)));
        QTest::newRow("end chunk cut short") << "end_cut.png" << 3 << 2 << colours;
        // The first 8 bytes of the chunk are its length and type; four other bytes then take the
        // place of the checksum.
        QVERIFY(writeBytes("end_damaged.png", whole.left(dataEnd) + chunk("IEND", {}).left(8) + "\xde\xad\xbe\xef"));
        QTest::newRow("end chunk with a wrong checksum") << "end_damaged.png" << 3 << 2 << colours;
        // There is no end chunk here at all: after the image data come the extra chunks and then
        // bytes that form no chunk.
        QVERIFY(writeBytes("trailing.png", whole.left(dataEnd) + ancillaryChunks() + "garbage"));
        QTest::newRow("chunks and garbage after the image data") << "trailing.png" << 3 << 2 << colours;
        // The header must come first in a PNG, so the extra chunks go in right behind it, ahead of
        // the image data.
        QVERIFY(writeBytes("ancillary.png", whole.left(kHeaderEnd) + ancillaryChunks() + whole.mid(kHeaderEnd)));
        QTest::newRow("text, profile and private chunks skipped") << "ancillary.png" << 3 << 2 << colours;
    }

    // raw gives only the shape, palette and transparency; its samples are added by fill from the
    // pixel function just before the file is written.
    struct Case {
        const char* name;
        RawPng raw;
        PixelMaker pixel;
    };
    const std::vector<png_color> palette16 = [] {
        std::vector<png_color> p;
        // The components stay within a byte: index 15 gives 240, 15 and 75. All sixteen colours
        // differ, so a wrong index is visible.
        for (int i = 0; i < 16; ++i)
            p.push_back({static_cast<png_byte>(i * 16), static_cast<png_byte>(255 - i * 16),
                         static_cast<png_byte>(i * 5)});
        return p;
    }();
    auto paletteColour = [&](unsigned index) {
        const png_color c = palette16[index];
        return qRgb(c.red, c.green, c.blue);
    };

    const RawPng rgba(3, 1, PNG_COLOR_TYPE_RGB_ALPHA);
    const RawPng grayAlpha(2, 1, PNG_COLOR_TYPE_GRAY_ALPHA);
    const RawPng paletteTrns =
        RawPng(2, 1, PNG_COLOR_TYPE_PALETTE).withPalette({{200, 100, 50}, {9, 8, 7}}, {0, 255});
    // The transparent colour equals the first pixel of the case that uses it. That pixel must
    // still come out as 10, 20, 30, neither blended nor replaced.
    RawPng rgbTrns(2, 1, PNG_COLOR_TYPE_RGB);
    rgbTrns.hasTrnsColor = true;
    rgbTrns.trnsColor.red = 10;
    rgbTrns.trnsColor.green = 20;
    rgbTrns.trnsColor.blue = 30;
    RawPng gray16Trns(2, 1, PNG_COLOR_TYPE_GRAY, 16);
    gray16Trns.hasTrnsColor = true;
    // Matches the first sample of its case in all 16 bits. The pixel is expected as 0x80, its high
    // byte, although it is marked transparent.
    gray16Trns.trnsColor.gray = 0x8081;

    const std::vector<Case> cases = {
        {"RGBA: transparent pixels keep their stored colour", rgba,
         [](int x, int, QRgb& e) {
             // Alpha 0, 128 and 255 side by side: the expected colour ignores all three, so the
             // loader may neither blend with a background nor scale by alpha.
             const std::vector<std::vector<unsigned>> px = {{10, 20, 30, 0}, {200, 100, 50, 128}, {1, 2, 3, 255}};
             const auto& p = px[static_cast<size_t>(x)];
             e = qRgb(static_cast<int>(p[0]), static_cast<int>(p[1]), static_cast<int>(p[2]));
             return p;
         }},
        {"gray with alpha", grayAlpha,
         [](int x, int, QRgb& e) {
             const unsigned v = x == 0 ? 100 : 7;
             e = gray(v);
             return std::vector<unsigned>{v, x == 0 ? 0u : 255u};
         }},
        {"palette with tRNS", paletteTrns,
         [](int x, int, QRgb& e) {
             e = x == 0 ? qRgb(200, 100, 50) : qRgb(9, 8, 7);
             return std::vector<unsigned>{static_cast<unsigned>(x)};
         }},
        {"RGB with tRNS colour", rgbTrns,
         [](int x, int, QRgb& e) {
             const unsigned base = x == 0 ? 10 : 40;
             e = qRgb(static_cast<int>(base), static_cast<int>(base + 10), static_cast<int>(base + 20));
             return std::vector<unsigned>{base, base + 10, base + 20};
         }},
        {"gray 1-bit, row not a whole byte",
         RawPng(11, 2, PNG_COLOR_TYPE_GRAY, 1),
         [](int x, int y, QRgb& e) {
             // Eleven 1-bit pixels take two bytes with 5 unused bits, which must not show up as
             // pixels or shift the second row.
             const unsigned v = (x + y) % 3 == 0 ? 1 : 0;
             e = gray(v * 255);
             return std::vector<unsigned>{v};
         }},
        {"gray 2-bit", RawPng(4, 1, PNG_COLOR_TYPE_GRAY, 2),
         [](int x, int, QRgb& e) {
             // Small gray depths are stretched to the full range: 3 * 85 = 255 for 2 bits, and in
             // the next case 15 * 17 = 255 for 4 bits.
             e = gray(static_cast<unsigned>(x) * 85);
             return std::vector<unsigned>{static_cast<unsigned>(x)};
         }},
        {"gray 4-bit", RawPng(16, 1, PNG_COLOR_TYPE_GRAY, 4),
         [](int x, int, QRgb& e) {
             e = gray(static_cast<unsigned>(x) * 17);
             return std::vector<unsigned>{static_cast<unsigned>(x)};
         }},
        {"palette 1-bit",
         RawPng(9, 2, PNG_COLOR_TYPE_PALETTE, 1).withPalette({palette16[0], palette16[1]}),
         [&](int x, int y, QRgb& e) {
             const unsigned i = static_cast<unsigned>(x + y) % 2;
             e = paletteColour(i);
             return std::vector<unsigned>{i};
         }},
        {"palette 2-bit",
         RawPng(5, 2, PNG_COLOR_TYPE_PALETTE, 2)
             .withPalette({palette16.begin(), palette16.begin() + 4}),
         [&](int x, int y, QRgb& e) {
             const unsigned i = static_cast<unsigned>(x * 3 + y) % 4;
             e = paletteColour(i);
             return std::vector<unsigned>{i};
         }},
        {"palette 4-bit",
         RawPng(7, 3, PNG_COLOR_TYPE_PALETTE, 4).withPalette(palette16),
         [&](int x, int y, QRgb& e) {
             const unsigned i = static_cast<unsigned>(x * 5 + y * 3) % 16;
             e = paletteColour(i);
             return std::vector<unsigned>{i};
         }},
        {"RGB 16-bit keeps the high byte",
         RawPng(2, 1, PNG_COLOR_TYPE_RGB, 16),
         [](int x, int, QRgb& e) {
             if (x == 0) {
                 e = qRgb(0x12, 0xAB, 0xFF);
                 return std::vector<unsigned>{0x1234, 0xABCD, 0xFF00};
             }
             // These samples tell cutting from rounding: 0x00FF must give 0 and 0xFEFF must give
             // 0xFE, whereas rounding to the nearest value would give 1 and 0xFF.
             e = qRgb(0x00, 0x01, 0xFE);
             return std::vector<unsigned>{0x00FF, 0x0100, 0xFEFF};
         }},
        {"gray 16-bit with tRNS", gray16Trns,
         [](int x, int, QRgb& e) {
             e = gray(x == 0 ? 0x80 : 0x0F);
             return std::vector<unsigned>{x == 0 ? 0x8081u : 0x0FFFu};
         }},
        {"RGBA 16-bit, transparent stored colour",
         RawPng(2, 1, PNG_COLOR_TYPE_RGB_ALPHA, 16),
         [](int x, int, QRgb& e) {
             e = x == 0 ? qRgb(0xFF, 0x00, 0x01) : qRgb(0x7F, 0x80, 0x81);
             return x == 0 ? std::vector<unsigned>{0xFFFF, 0x0000, 0x0101, 0}
                           : std::vector<unsigned>{0x7F00, 0x80FF, 0x8100, 0xFFFF};
         }},
        {"gray alpha 16-bit",
         RawPng(1, 2, PNG_COLOR_TYPE_GRAY_ALPHA, 16),
         [](int, int y, QRgb& e) {
             e = gray(y == 0 ? 0xC3 : 0x01);
             return std::vector<unsigned>{y == 0 ? 0xC3C3u : 0x0102u, y == 0 ? 0u : 0x8000u};
         }},
        {"interlaced RGB",
         RawPng(17, 13, PNG_COLOR_TYPE_RGB, 8, true),
         [](int x, int y, QRgb& e) {
             // The largest values are 16 * 15 = 240 and 12 * 19 = 228, so red and green do not
             // wrap and each position has its own colour. A pixel put in the wrong place by the
             // interlacing passes is therefore noticed.
             const auto r = static_cast<unsigned>(x * 15), g = static_cast<unsigned>(y * 19),
                        b = static_cast<unsigned>(x * y) & 255;
             e = qRgb(static_cast<int>(r), static_cast<int>(g), static_cast<int>(b));
             return std::vector<unsigned>{r, g, b};
         }},
        {"interlaced gray 2-bit",
         RawPng(9, 9, PNG_COLOR_TYPE_GRAY, 2, true),
         [](int x, int y, QRgb& e) {
             const auto v = static_cast<unsigned>(x + 2 * y) % 4;
             e = gray(v * 85);
             return std::vector<unsigned>{v};
         }},
        {"interlaced palette 4-bit with tRNS",
         RawPng(10, 10, PNG_COLOR_TYPE_PALETTE, 4, true).withPalette(palette16, {0, 0, 0, 128, 0}),
         [&](int x, int y, QRgb& e) {
             // The alpha list covers five of the sixteen entries, and the indices reach both the
             // listed and the unlisted ones. The expected colour is the palette's in either case.
             const unsigned i = static_cast<unsigned>(x * 7 + y) % 16;
             e = paletteColour(i);
             return std::vector<unsigned>{i};
         }},
        {"interlaced RGBA 16-bit",
         RawPng(9, 7, PNG_COLOR_TYPE_RGB_ALPHA, 16, true),
         [](int x, int y, QRgb& e) {
             const auto r = static_cast<unsigned>(x * 28), g = static_cast<unsigned>(y * 36);
             e = qRgb(static_cast<int>(r), static_cast<int>(g), 0x55);
             // The low byte of red is 0xFF and must be dropped, not rounded up. Alpha switches
             // between 0 and full with x * y, again without any effect on the expected colour.
             return std::vector<unsigned>{r << 8 | 0xFF, g << 8, 0x5555, static_cast<unsigned>(x * y) % 2 * 0xFFFF};
         }},
    };

    int number = 0;
    for (const Case& c : cases) {
        QList<QRgb> expected;
        const RawPng raw = fill(c.raw, expected, c.pixel);
        // Numbered names keep one case from overwriting the file of another before decodes has
        // read it.
        const QString path = QString("raw_%1.png").arg(++number);
        QVERIFY2(writeRawPng(path, raw), c.name);
        QTest::newRow(c.name) << path << raw.width << raw.height << expected;
    }
}

void TestPngLoader::decodes()
{
    QFETCH(QString, path);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QList<QRgb>, expected);

    const QImage image = loadPng(path.toStdString());
    // Checked before the pixels, since the loop below reads each scan line as 32-bit QRgb values
    // and would misread any other format.
    QCOMPARE(image.format(), QImage::Format_RGB32);
    QCOMPARE(image.size(), QSize(width, height));
    for (int y = 0; y < height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            const QRgb want = expected[y * width + x];
            // Compares all 32 bits. The expected colours come from qRgb, which sets the top byte
            // to 0xFF, so the loader has to fill in that byte as well.
            if (line[x] != want)
                QFAIL(qPrintable(QString("pixel %1,%2 is %3, expected %4")
                                     .arg(x).arg(y)
                                     .arg(line[x], 8, 16, QChar('0'))
                                     .arg(want, 8, 16, QChar('0'))));
        }
    }
}

// An empty message means that the wording is left open; refuses then checks only that there is an
// error text on a single line.
void TestPngLoader::refuses_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("message");

    const QByteArray valid = noisePng();
    // Guards the truncated case: half of a very short file might end before the image data has
    // begun.
    QVERIFY(valid.size() > 1000);

    QVERIFY(writeBytes("garbage.png", "<html><body>404 Not Found</body></html>"));
    QTest::newRow("not a PNG") << "garbage.png" << "Not a PNG file";

    QVERIFY(writeBytes("empty.png", QByteArray()));
    QTest::newRow("empty file") << "empty.png" << "Read Error";

    QVERIFY(writeBytes("signature_only.png", kSignature));
    QTest::newRow("signature only") << "signature_only.png" << "Read Error";

    QVERIFY(writeBytes("truncated.png", valid.left(valid.size() / 2)));
    QTest::newRow("truncated image data") << "truncated.png" << QString();

    {
        // Four bytes a row (filter byte and three samples), the header claims three rows.
        const QByteArray twoRows("\0\x10\x20\x30\0\x40\x50\x60", 8);
        // The compressed stream is complete and its checksums are right, so the missing third row
        // is the only thing wrong with this file.
        QVERIFY(writeBytes("short_rows.png", header(3, 3, kGrey8) + chunk("IDAT", zlibStored(twoRows)) +
                                                  chunk("IEND", {})));
        QTest::newRow("image data a row short, end chunk present") << "short_rows.png" << QString();
    }

    QByteArray badCrc = valid;
    // The width begins at byte 16, after 8 bytes of signature, 4 of length and 4 of type. The
    // change turns 64 into 16777280, but the checksum must be reported before that width matters.
    badCrc[16] = static_cast<char>(badCrc[16] ^ 0x01); // a byte of the IHDR width
    QVERIFY(writeBytes("bad_crc.png", badCrc));
    QTest::newRow("IHDR CRC") << "bad_crc.png" << "IHDR: CRC error";

    // Ten thousand million pixels exceed 32 bits, so a size check done in 32-bit arithmetic could
    // wrap round to a small number and let the picture through.
    QVERIFY(writeBytes("huge.png", headerClaiming(100000, 100000)));
    QTest::newRow("100000 x 100000 header")
        << "huge.png" << "PNG image of 100000 x 100000 pixels is too large (over 64 MiB)";

    // The expected text differs from that of the row above: this width is refused as invalid
    // header data and not by the message about the 64 MiB limit.
    QVERIFY(writeBytes("wide.png", headerClaiming(80000000, 1)));
    QTest::newRow("width beyond the limit") << "wide.png" << "Invalid IHDR data";

    QVERIFY(writeBytes("zero.png", headerClaiming(0, 10)));
    QTest::newRow("zero width") << "zero.png" << QString();

    QTest::newRow("missing file") << "missing.png"
                                  << "Cannot open file missing.png: No such file or directory";

    QVERIFY(QDir().mkpath("folder.png"));
    QTest::newRow("directory") << "folder.png" << "Cannot open file folder.png: Is a directory";

    // A pipe left by an earlier run would make mkfifo fail. Opening a pipe for reading normally
    // waits for a writer, so a loader that did so would hang here instead of failing.
    QFile::remove("pipe.png");
    QCOMPARE(::mkfifo("pipe.png", 0600), 0);
    QTest::newRow("FIFO without a writer")
        << "pipe.png" << "Cannot open file pipe.png: not a regular file";

    QVERIFY(writeBytes("target.png", valid));
    // QFile::link does not replace an existing name, so a link from an earlier run has to go
    // first. The target is a good PNG, which leaves the link as the only reason to refuse.
    QFile::remove("link.png");
    QVERIFY(QFile::link("target.png", "link.png"));
    QTest::newRow("symbolic link to a good PNG")
        << "link.png" << "Cannot open file link.png: it is a symbolic link";
}

void TestPngLoader::refuses()
{
    QFETCH(QString, path);
    QFETCH(QString, message);
    try {
        loadPng(path.toStdString());
        QFAIL("file accepted");
    } catch (const PngError& e) {
        const QString text = QString::fromUtf8(e.what());
        // Holds for every row, including those whose exact wording is left open: the text must be
        // present and fit on one line.
        QVERIFY2(!text.isEmpty() && !text.contains('\n'), e.what());
        if (!message.isEmpty())
            QCOMPARE(text, message);
    }
}

void TestPngLoader::refusesOversizedFile()
{
    // A valid PNG followed by padding: only the file size can be at fault.
    QFile file("oversized.png");
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QVERIFY(file.write(noisePng()) > 0);
    // Growing the file adds bytes behind the end chunk, and decodes_data shows that such a tail
    // alone does not stop a picture from loading. The size is one byte over the limit.
    QVERIFY(file.resize(kMaxPngFileBytes + 1));
    file.close();
    QVERIFY_THROWS_EXCEPTION(PngError, loadPng("oversized.png"));
    try {
        loadPng("oversized.png");
    } catch (const PngError& e) {
        QCOMPARE(QString::fromUtf8(e.what()),
                 "File oversized.png is too large for a map image (over 64 MiB)");
    }

    // The limit itself is still allowed: one byte less than before, and the same picture loads
    // with its padding.
    QVERIFY(file.resize(kMaxPngFileBytes));
    QCOMPARE(loadPng("oversized.png").size(), QSize(64, 64));
    // Removed at once so that a file of 64 MiB is not left in the working directory.
    QVERIFY(file.remove());
}

void TestPngLoader::boundsDecodingMemory_data()
{
    QTest::addColumn<uint32_t>("width");
    QTest::addColumn<uint32_t>("height");
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<bool>("fits");

    // Without the decoder's working rows a picture of 1 x 16777216 would fit exactly.
    QTest::newRow("1 x 16777216") << 1u << 16777216u << QByteArray(kGrey1, 5) << false;
    // Here and in the next row the pixels alone take 16777216 * 4 = 67108864 bytes, exactly the
    // limit, so it is the extra working memory that tips them over.
    QTest::newRow("16777216 x 1") << 16777216u << 1u << QByteArray(kGrey1, 5) << false;
    QTest::newRow("4096 x 4096") << 4096u << 4096u << QByteArray(kRgb8, 5) << false;
    QTest::newRow("a map image") << 400u << 300u << QByteArray(kRgb8, 5) << true;
    // 8-bit samples, as the service's maps have, at the limit in figures worked out by hand: the
    // picture at 4 bytes a pixel, two working rows of 4 bytes a pixel (the width rounded up to
    // 8) and 64 more each, and 64 KiB for the decoder, against 67108864 bytes.
    // 66994176 + 2 * (16384 + 64) + 65536 = 67092608
    QTest::newRow("8-bit, 4096 x 4089") << 4096u << 4089u << QByteArray(kRgb8, 5) << true;
    // 67010560 + 2 * (16384 + 64) + 65536 = 67108992
    QTest::newRow("8-bit, 4096 x 4090") << 4096u << 4090u << QByteArray(kRgb8, 5) << false;
    // 22347712 + 2 * (22347712 + 64) + 65536 = 67108800
    QTest::newRow("8-bit, 5586928 x 1") << 5586928u << 1u << QByteArray(kRgb8, 5) << true;
    // The working rows round the width up: 22347716 + 2 * (22347744 + 64) + 65536 = 67108868
    QTest::newRow("8-bit, 5586929 x 1") << 5586929u << 1u << QByteArray(kRgb8, 5) << false;

    struct Shape {
        const char* name;
        bool tall;
        const char* format;
        // Must agree with the first byte of format: the side is worked out from this number, while
        // boundsDecodingMemory takes the depth from the format.
        int bitDepth;
    };
    for (const Shape& shape : {Shape{"one pixel wide", true, kGrey1, 1},
                               Shape{"one pixel high", false, kGrey1, 1},
                               Shape{"one pixel high, 16-bit", false, kRgba16, 16}}) {
        // Searches for the longest side that still fits, by the same function the test checks.
        // Together with the figures worked out by hand above, it puts the border where the
        // calculation says it is.
        const uint32_t longest = longestSideWithinLimit([&](uint32_t side) {
            return shape.tall ? pngDecodingBytes(1, side, shape.bitDepth)
                              : pngDecodingBytes(side, 1, shape.bitDepth);
        });
        // The two sides of the border: longest has to fit, and one pixel more has to be refused.
        for (const uint32_t side : {longest, longest + 1}) {
            const uint32_t width = shape.tall ? 1 : side;
            const uint32_t height = shape.tall ? side : 1;
            QTest::addRow("%s, %u x %u", shape.name, width, height)
                << width << height << QByteArray(shape.format, 5) << (side == longest);
        }
    }
}

// Decoding allocates nothing before the size is checked; a picture that fits gets as far
// as its (here empty) image data.
void TestPngLoader::boundsDecodingMemory()
{
    QFETCH(uint32_t, width);
    QFETCH(uint32_t, height);
    QFETCH(QByteArray, format);
    QFETCH(bool, fits);

    // The first byte of the format is the bit depth. This checks the calculation alone; the load
    // below then checks that the loader comes to the same verdict.
    QCOMPARE(pngDecodingBytes(width, height, format[0]) <= kMaxPngDecodingBytes, fits);
    QVERIFY(writeBytes("claiming.png", headerClaiming(width, height, format.constData())));
    const QString tooLarge = QStringLiteral("PNG image of %1 x %2 pixels is too large (over 64 MiB)")
                                 .arg(width)
                                 .arg(height);
    try {
        loadPng("claiming.png");
        QFAIL("an image without pixels decoded");
    } catch (const PngError& e) {
        // An error is expected either way, as the file has no pixels. A size that fits must fail
        // for some other reason, and one that does not fit must fail with exactly this message.
        if (fits)
            QVERIFY2(QString::fromUtf8(e.what()) != tooLarge, e.what());
        else
            QCOMPARE(QString::fromUtf8(e.what()), tooLarge);
    }
}

void TestPngLoader::releasesFilesOnEveryPath()
{
    QVERIFY(writeBytes("good.png", noisePng()));
    // The first 300 bytes hold the signature, the header and the start of the image data, so
    // decoding fails when it is already under way. The junk file fails at the signature, which
    // covers a different way out.
    QVERIFY(writeBytes("bad.png", noisePng().left(300)));
    QVERIFY(writeBytes("junk.png", "junk"));
    // Counted after the files are written and before the first load, so the difference is due to
    // the loader alone.
    const int before = openDescriptors();
    // Repeating the three outcomes makes even one descriptor left open per round add up to a clear
    // difference of 20.
    for (int round = 0; round < 20; ++round) {
        QCOMPARE(loadPng("good.png").size(), QSize(64, 64));
        QVERIFY_THROWS_EXCEPTION(PngError, loadPng("bad.png"));
        QVERIFY_THROWS_EXCEPTION(PngError, loadPng("junk.png"));
    }
    QCOMPARE(openDescriptors(), before);
    // The file can be rewritten right away, as the next map query does.
    QVERIFY(writeBytes("good.png", "rewritten"));
}

QTEST_GUILESS_MAIN(TestPngLoader)
#include "test_png_loader.moc"
