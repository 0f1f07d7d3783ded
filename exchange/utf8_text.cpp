#include "utf8_text.h"

#include "points_file_errors.h"

#include <QStringDecoder>

namespace {

// Stateless: a sequence cut off by the end of the bytes is an error, not kept for later.
bool decodes(QByteArrayView bytes, QString* text = nullptr)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder(bytes);
    if (text)
        *text = std::move(decoded);
    return !decoder.hasError();
}

// Line breaks are ASCII and never part of a longer UTF-8 sequence, so the lines can be
// checked one by one.
qint64 firstLineNotUtf8(QByteArrayView bytes)
{
    qint64 line = 1;
    qsizetype start = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\n' && bytes[i] != '\r')
            continue;
        if (!decodes(bytes.sliced(start, i - start)))
            return line;
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            ++i;
        ++line;
        start = i + 1;
    }
    return line;
}

} // namespace

QString decodeUtf8Text(const QByteArray& bytes)
{
    QString text;
    if (!decodes(bytes, &text))
        throw PointsFormatError::atLine(firstLineNotUtf8(bytes),
                                         QStringLiteral("the text is not UTF-8"));
    return text;
}
