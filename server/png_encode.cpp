#include "png_encode.h"

#include "errors.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>

namespace {

// Qt maps quality 80 to zlib level 1: map images are small and mostly flat, so
// the fastest level costs a few bytes and saves most of the encoding time.
constexpr int kPngQuality = 80;

} // namespace

std::string EncodePng(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.setQuality(kPngQuality);
    if (!writer.write(image))
        throw Exception("PNG encoding failed: " + writer.errorString().toStdString());
    return bytes.toStdString();
}
