#include "utf8_text.h"

#include "points_file_errors.h"

#include <QStringDecoder>

#include <algorithm>

namespace {

constexpr qint64 kChunkBytes = 64 * 1024;

qsizetype breakAt(const QByteArray& bytes, qsizetype from)
{
    const auto begin = bytes.cbegin() + from;
    const auto found =
        std::find_if(begin, bytes.cend(), [](char c) { return c == '\n' || c == '\r'; });
    return found == bytes.cend() ? -1 : from + (found - begin);
}

} // namespace

std::optional<QString> Utf8Lines::next()
{
    const std::optional<QByteArrayView> bytes = nextBytes();
    if (!bytes)
        return std::nullopt;
    return decoded(*bytes);
}

void Utf8Lines::checkRest()
{
    if (m_refused)
        return;
    while (const std::optional<QByteArrayView> bytes = nextBytes())
        decoded(*bytes);
}

std::optional<QByteArrayView> Utf8Lines::nextBytes()
{
    if (m_linesEnded)
        return std::nullopt;
    ++m_number;
    for (;;) {
        const qsizetype at = breakAt(m_buffer, m_searched);
        // A CR that ends the bytes read so far may be the first half of CR LF.
        const bool decided =
            at >= 0 && (m_buffer[at] == '\n' || at + 1 < m_buffer.size() || m_inputEnded);
        if (decided) {
            const bool crLf =
                m_buffer[at] == '\r' && at + 1 < m_buffer.size() && m_buffer[at + 1] == '\n';
            m_break = crLf                   ? QLatin1StringView("\r\n")
                      : m_buffer[at] == '\r' ? QLatin1StringView("\r")
                                             : QLatin1StringView("\n");
            const QByteArrayView line(m_buffer.constData() + m_start, at - m_start);
            m_start = m_searched = at + m_break.size();
            return line;
        }
        m_searched = at >= 0 ? at : m_buffer.size();
        if (m_inputEnded) {
            m_break = QLatin1StringView();
            m_linesEnded = true;
            return QByteArrayView(m_buffer.constData() + m_start, m_buffer.size() - m_start);
        }
        readMore();
    }
}

void Utf8Lines::readMore()
{
    m_buffer.remove(0, m_start);
    m_searched -= m_start;
    m_start = 0;
    const qsizetype kept = m_buffer.size();
    m_buffer.resize(kept + kChunkBytes);
    const qint64 read = m_input.read(m_buffer.data() + kept, kChunkBytes);
    m_buffer.resize(kept + std::max<qint64>(read, 0));
    m_inputEnded = read <= 0;
}

// Line breaks are ASCII and never part of a longer UTF-8 sequence, so each line decodes
// on its own exactly as it would within the whole text.
QString Utf8Lines::decoded(QByteArrayView bytes)
{
    // Stateless: a sequence cut off by the end of the line is an error, not kept for later.
    // Only the text's first line may begin with a byte order mark to drop.
    QStringDecoder decoder(QStringDecoder::Utf8, m_number == 1
                                                     ? QStringDecoder::Flag::Stateless
                                                     : QStringDecoder::Flag::Stateless |
                                                           QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder(bytes);
    if (decoder.hasError()) {
        m_refused = true;
        throw PointsFormatError::atLine(m_number, QStringLiteral("the text is not UTF-8"));
    }
    return text;
}
