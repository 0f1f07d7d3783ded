#include "png_loader.h"
#include "test_files.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdint>
#include <cstdlib>
#include <optional>

namespace {

// File names of the suite: a leading "x" marks a deliberately corrupt image.
constexpr QChar kCorruptMark = u'x';

// Signature, IHDR length and type, then width and height, then bit depth.
constexpr qsizetype kWidthOffset = 16;
constexpr qsizetype kHeightOffset = 20;
constexpr qsizetype kBitDepthOffset = 24;
constexpr qsizetype kIhdrEnd = 33;
constexpr qsizetype kIendBytes = 12;

// Dropping 16 bits to 8 by truncation and by rounding differ by at most one step.
constexpr int kSixteenBitTolerance = 1;

QString suiteDir()
{
    return qEnvironmentVariable("PNG_SUITE_DIR");
}

QStringList suiteFiles(bool corrupt)
{
    QStringList files;
    QDirIterator it(suiteDir(), {QStringLiteral("*.png")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (it.fileName().startsWith(kCorruptMark) == corrupt)
            files << it.filePath();
    }
    files.sort();
    return files;
}

void addFileRows(bool corrupt)
{
    if (suiteDir().isEmpty() || !QDir(suiteDir()).exists())
        QSKIP(qPrintable("PNG conformance suite not found at '" + suiteDir() +
                         "' (set PNG_SUITE_DIR or install libsixel-examples)"));
    QTest::addColumn<QString>("path");
    const QStringList files = suiteFiles(corrupt);
    QVERIFY2(!files.isEmpty(), qPrintable("no matching images under " + suiteDir()));
    for (const QString& path : files)
        QTest::newRow(qPrintable(QFileInfo(path).fileName())) << path;
}

uint32_t bigEndian32(const QByteArray& bytes, qsizetype offset)
{
    const auto b = [&](qsizetype i) { return uint32_t{static_cast<uint8_t>(bytes[offset + i])}; };
    return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

// Where the first image data chunk begins and where the chunk after the last one begins.
struct ImageData {
    qsizetype begin = -1;
    qsizetype end = -1;
};

ImageData imageData(const QByteArray& png)
{
    constexpr qsizetype kSignatureBytes = 8;
    constexpr qsizetype kChunkOverhead = 12;
    ImageData data;
    for (qsizetype at = kSignatureBytes; at + kChunkOverhead <= png.size();) {
        const qsizetype next = at + kChunkOverhead + bigEndian32(png, at);
        if (png.mid(at + 4, 4) == "IDAT") {
            if (data.begin < 0)
                data.begin = at;
            data.end = next;
        }
        at = next;
    }
    return data;
}

// The same file without its tRNS chunk: the loader shows stored colours, so Qt must not
// apply a transparency the loader ignores by design (Qt 6.4 also misreads keyed 16-bit
// colours). Every other chunk is copied byte for byte, checksums included.
QByteArray withoutTransparencyChunk(const QByteArray& png)
{
    constexpr qsizetype kSignatureBytes = 8;
    constexpr qsizetype kChunkOverhead = 12;
    QByteArray out = png.left(kSignatureBytes);
    qsizetype at = kSignatureBytes;
    while (at + kChunkOverhead <= png.size()) {
        const qsizetype length = bigEndian32(png, at);
        const qsizetype chunk = kChunkOverhead + length;
        if (png.mid(at + 4, 4) != "tRNS")
            out += png.mid(at, chunk);
        at += chunk;
    }
    return out;
}

int channelDifference(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                     std::abs(qBlue(a) - qBlue(b))});
}

// Loads and returns the error text, or nothing when the file decodes.
std::optional<QString> loadError(const QString& path)
{
    try {
        loadPng(path.toStdString());
    } catch (const PngError& error) {
        return QString::fromUtf8(error.what());
    }
    return std::nullopt;
}

} // namespace

class TestPngSuite : public QObject {
    Q_OBJECT

private slots:
    void validImagesDecode_data();
    void validImagesDecode();
    void corruptImagesFail_data();
    void corruptImagesFail();
    void truncatedImagesFail_data();
    void truncatedImagesFail();
    void imagesCutAfterTheirDataDecode_data();
    void imagesCutAfterTheirDataDecode();

private:
    QTemporaryDir m_scratch;
};

void TestPngSuite::validImagesDecode_data()
{
    addFileRows(false);
}

// Size from the file's own header; every pixel's colour against Qt's own decoding of
// the same file, read as straight (not premultiplied) colour so alpha cannot hide one.
void TestPngSuite::validImagesDecode()
{
    QFETCH(QString, path);
    const QByteArray bytes = fileBytes(path);
    QVERIFY2(bytes.size() > kIhdrEnd, qPrintable(path));
    QCOMPARE(bytes.mid(12, 4), QByteArray("IHDR"));
    const QSize headerSize(static_cast<int>(bigEndian32(bytes, kWidthOffset)),
                           static_cast<int>(bigEndian32(bytes, kHeightOffset)));
    const int tolerance = bytes[kBitDepthOffset] == 16 ? kSixteenBitTolerance : 0;

    QImage image;
    try {
        image = loadPng(path.toStdString());
    } catch (const PngError& error) {
        QFAIL(error.what());
    }
    QCOMPARE(image.size(), headerSize);
    QCOMPARE(image.format(), QImage::Format_RGB32);

    QImage reference = QImage::fromData(withoutTransparencyChunk(bytes), "PNG");
    QVERIFY2(!reference.isNull(), "Qt's own decoder cannot read the file");
    reference = reference.convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(reference.size(), headerSize);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb got = image.pixel(x, y);
            const QRgb want = reference.pixel(x, y);
            QCOMPARE(qAlpha(got), 255);
            if (channelDifference(got, want) > tolerance)
                QFAIL(qPrintable(QStringLiteral("pixel (%1, %2) is #%3, Qt reads #%4")
                                     .arg(x)
                                     .arg(y)
                                     .arg(got & 0xFFFFFF, 6, 16, QChar(u'0'))
                                     .arg(want & 0xFFFFFF, 6, 16, QChar(u'0'))));
        }
    }
}

void TestPngSuite::corruptImagesFail_data()
{
    addFileRows(true);
}

// The decoder's own complaint reaches the error box: a single non-empty line that is
// neither the generic fallback nor a failure to open the file.
void TestPngSuite::corruptImagesFail()
{
    QFETCH(QString, path);
    const std::optional<QString> message = loadError(path);
    QVERIFY2(message, "a corrupt image decoded");
    QVERIFY(!message->trimmed().isEmpty());
    QVERIFY2(!message->contains(u'\n') && !message->contains(u'\r'), qPrintable(*message));
    QVERIFY2(*message != QStringLiteral("PNG decoding failed"), "the decoder's message is lost");
    QVERIFY2(!message->contains(path), qPrintable(*message));
}

void TestPngSuite::truncatedImagesFail_data()
{
    addFileRows(false);
}

// Cuts inside the signature, the header and the image data: the rows are not all there.
void TestPngSuite::truncatedImagesFail()
{
    QFETCH(QString, path);
    QVERIFY(m_scratch.isValid());
    const QByteArray bytes = fileBytes(path);
    const ImageData data = imageData(bytes);
    QVERIFY2(data.begin >= kIhdrEnd && data.end > data.begin, "no image data found");
    const qsizetype cuts[] = {0,
                              4,
                              kWidthOffset + 2,
                              kIhdrEnd,
                              data.begin + (data.end - data.begin) / 2};
    const QString copy = m_scratch.filePath(QStringLiteral("truncated.png"));
    for (qsizetype cut : cuts) {
        QVERIFY(writeFile(copy, bytes.left(cut)));
        const std::optional<QString> message = loadError(copy);
        QVERIFY2(message, qPrintable(QStringLiteral("decoded when cut to %1 of %2 bytes")
                                         .arg(cut)
                                         .arg(bytes.size())));
        QVERIFY2(!message->trimmed().isEmpty() && !message->contains(u'\n'),
                 qPrintable(*message));
    }
}

void TestPngSuite::imagesCutAfterTheirDataDecode_data()
{
    addFileRows(false);
}

// Once the last image data chunk is complete every row is there: a file that ends right
// after it (no end chunk) or inside the end chunk shows the same picture as the whole file.
void TestPngSuite::imagesCutAfterTheirDataDecode()
{
    QFETCH(QString, path);
    QVERIFY(m_scratch.isValid());
    const QByteArray bytes = fileBytes(path);
    const ImageData data = imageData(bytes);
    QVERIFY2(data.end > data.begin, "no image data found");
    const QImage whole = loadPng(path.toStdString());
    const QString copy = m_scratch.filePath(QStringLiteral("cut.png"));
    for (qsizetype cut : {data.end, bytes.size() - kIendBytes, bytes.size() - 1}) {
        QVERIFY(writeFile(copy, bytes.left(cut)));
        try {
            QVERIFY2(loadPng(copy.toStdString()) == whole,
                     qPrintable(QStringLiteral("a different picture when cut to %1 bytes").arg(cut)));
        } catch (const PngError& error) {
            QFAIL(qPrintable(QStringLiteral("cut to %1 of %2 bytes: %3")
                                 .arg(cut)
                                 .arg(bytes.size())
                                 .arg(error.what())));
        }
    }
}

QTEST_GUILESS_MAIN(TestPngSuite)
#include "test_png_suite.moc"
