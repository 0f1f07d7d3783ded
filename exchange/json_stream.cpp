#include "json_stream.h"

#include "points_file_errors.h"

#include <QJsonParseError>

#include <algorithm>

namespace {

constexpr qint64 kChunkBytes = 64 * 1024;
// As deep as fromJson goes before it gives up.
constexpr int kDeepestNesting = 1024;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

int hexValue(char c)
{
    if (isDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

char32_t escaped(uchar c)
{
    switch (c) {
    case 'b':
        return 0x8;
    case 'f':
        return 0xc;
    case 'n':
        return 0xa;
    case 'r':
        return 0xd;
    case 't':
        return 0x9;
    default:
        // '"', '\\' and '/', and fromJson lets any other character stand for itself.
        return c;
    }
}

// Appends the UTF-16 units of characters to a string's text, keeping the beginning only
// unless the whole is wanted, and notes a surrogate that is not half of a pair.
class TextBuilder {
public:
    explicit TextBuilder(bool whole) : m_whole(whole) {}

    void append(char32_t c)
    {
        if (QChar::requiresSurrogates(c)) {
            unit(QChar::highSurrogate(c));
            unit(QChar::lowSurrogate(c));
        } else {
            unit(static_cast<char16_t>(c));
        }
    }

    JsonText take(bool dropByteOrderMark)
    {
        if (m_pendingHigh)
            m_text.validUtf16 = false;
        if (dropByteOrderMark && m_text.text.startsWith(QChar::ByteOrderMark))
            m_text.text.remove(0, 1);
        return std::move(m_text);
    }

private:
    void unit(char16_t u)
    {
        if (m_pendingHigh != QChar::isLowSurrogate(u))
            m_text.validUtf16 = false;
        m_pendingHigh = QChar::isHighSurrogate(u);
        if (m_whole || m_text.text.size() < JsonStream::kKeptTextLength)
            m_text.text += QChar(u);
        else
            m_text.cut = true;
    }

    bool m_whole;
    bool m_pendingHigh = false;
    JsonText m_text;
};

} // namespace

void JsonStream::read(JsonVisitor& root)
{
    // fromJson drops a byte order mark only when more follows it.
    if (available(4) && QByteArrayView(m_buffer).startsWith("\xef\xbb\xbf"))
        m_at += 3;
    const char token = nextToken();
    const qint64 begin = position() - 1;
    if (token == '[')
        parseArray(&root);
    else if (token == '{')
        parseObject(&root);
    else
        fail(QJsonParseError::IllegalValue);
    root.span(begin, position());
    if (eatSpace())
        fail(QJsonParseError::GarbageAtEnd);
}

bool JsonStream::available(qsizetype n)
{
    while (m_buffer.size() - m_at < n && !m_inputEnded) {
        m_linesDropped += std::count(m_buffer.cbegin(), m_buffer.cbegin() + m_at, '\n');
        m_bufferStart += m_at;
        m_buffer.remove(0, m_at);
        m_at = 0;
        const qsizetype kept = m_buffer.size();
        m_buffer.resize(kept + kChunkBytes);
        const qint64 read = m_input.read(m_buffer.data() + kept, kChunkBytes);
        m_buffer.resize(kept + std::max<qint64>(read, 0));
        m_inputEnded = read <= 0;
    }
    return m_buffer.size() - m_at >= n;
}

bool JsonStream::eatSpace()
{
    while (available(1)) {
        const char c = peek();
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            return true;
        ++m_at;
    }
    return false;
}

// The structural character read, or 0 for any other (read all the same) and at the end.
char JsonStream::nextToken()
{
    if (!eatSpace())
        return 0;
    const char token = take();
    switch (token) {
    case '[':
    case '{':
    case ':':
    case ',':
    case ']':
    case '}':
    case '"':
        return token;
    default:
        return 0;
    }
}

void JsonStream::parseObject(JsonVisitor* visitor)
{
    if (++m_nesting > kDeepestNesting)
        fail(QJsonParseError::DeepNesting);
    if (visitor)
        visitor->begin(JsonKind::Object);
    char token = nextToken();
    while (token == '"') {
        parseMember(visitor);
        token = nextToken();
        if (token != ',')
            break;
        token = nextToken();
        if (token == '}')
            fail(QJsonParseError::MissingObject);
    }
    if (token != '}')
        fail(QJsonParseError::UnterminatedObject);
    --m_nesting;
    if (visitor)
        visitor->end();
}

void JsonStream::parseMember(JsonVisitor* visitor)
{
    const JsonText key = parseString(false, false);
    if (nextToken() != ':')
        fail(QJsonParseError::MissingNameSeparator);
    if (!eatSpace())
        fail(QJsonParseError::UnterminatedObject);
    parseValue(visitor ? visitor->member(key) : nullptr);
}

void JsonStream::parseArray(JsonVisitor* visitor)
{
    if (++m_nesting > kDeepestNesting)
        fail(QJsonParseError::DeepNesting);
    if (visitor)
        visitor->begin(JsonKind::Array);
    if (!eatSpace())
        fail(QJsonParseError::UnterminatedArray);
    if (peek() == ']') {
        ++m_at;
    } else {
        for (;;) {
            if (!eatSpace())
                fail(QJsonParseError::UnterminatedArray);
            parseValue(visitor ? visitor->element() : nullptr);
            const char token = nextToken();
            if (token == ']')
                break;
            if (token != ',')
                fail(eatSpace() ? QJsonParseError::MissingValueSeparator
                                : QJsonParseError::UnterminatedArray);
        }
    }
    --m_nesting;
    if (visitor)
        visitor->end();
}

// At a character that is not blank.
void JsonStream::parseValue(JsonVisitor* visitor)
{
    const qint64 begin = position();
    parseValueAt(visitor);
    if (visitor)
        visitor->span(begin, position());
}

void JsonStream::parseValueAt(JsonVisitor* visitor)
{
    switch (take()) {
    case 'n':
        return parseLiteral(visitor, "ull", JsonKind::Null);
    case 't':
        return parseLiteral(visitor, "rue", JsonKind::True);
    case 'f':
        return parseLiteral(visitor, "alse", JsonKind::False);
    case '"': {
        JsonScalar value{JsonKind::String, 0,
                         parseString(visitor && visitor->wantsWholeText(), true)};
        if (visitor)
            visitor->scalar(value);
        return;
    }
    case '[':
        return parseArray(visitor);
    case '{':
        return parseObject(visitor);
    case ',':
        // A value missing after a colon.
        fail(QJsonParseError::IllegalValue);
    case ']':
    case '}':
        fail(QJsonParseError::MissingObject);
    default:
        --m_at;
        return parseNumber(visitor);
    }
}

void JsonStream::parseLiteral(JsonVisitor* visitor, const char* rest, JsonKind kind)
{
    // fromJson wants a byte after the literal, whatever it is.
    const qsizetype length = qsizetype(qstrlen(rest));
    if (!available(length + 1))
        fail(QJsonParseError::IllegalValue);
    for (const char* c = rest; *c; ++c)
        if (take() != *c)
            fail(QJsonParseError::IllegalValue);
    if (visitor)
        visitor->scalar(JsonScalar{kind, 0, {}});
}

void JsonStream::parseNumber(JsonVisitor* visitor)
{
    QByteArray text;
    const auto takeDigits = [this, &text](bool* allZero) {
        while (available(1) && isDigit(peek())) {
            if (allZero)
                *allZero = *allZero && peek() == '0';
            text += take();
        }
    };
    if (available(1) && peek() == '-')
        text += take();
    if (available(1) && peek() == '0')
        text += take();
    else
        takeDigits(nullptr);
    bool isInteger = true;
    if (available(1) && peek() == '.') {
        text += take();
        takeDigits(&isInteger);
    }
    if (available(1) && (peek() == 'e' || peek() == 'E')) {
        isInteger = false;
        text += take();
        if (available(1) && (peek() == '-' || peek() == '+'))
            text += take();
        takeDigits(nullptr);
    }
    if (!available(1))
        fail(QJsonParseError::TerminationByNumber);

    // The conversions fromJson makes, so every number has the value QJsonValue gives it.
    bool ok = false;
    double value = 0;
    if (isInteger)
        value = static_cast<double>(text.toLongLong(&ok));
    if (!ok)
        value = text.toDouble(&ok);
    if (!ok)
        fail(QJsonParseError::IllegalNumber);
    if (visitor)
        visitor->scalar(JsonScalar{JsonKind::Number, value, {}});
}

// After the opening quote; reads past the closing one.
JsonText JsonStream::parseString(bool whole, bool value)
{
    TextBuilder text(whole);
    bool escapes = false;
    for (;;) {
        if (!available(1))
            fail(QJsonParseError::UnterminatedString);
        const uchar c = static_cast<uchar>(peek());
        if (c == '"') {
            ++m_at;
            break;
        }
        if (c == '\\') {
            // fromJson first looks for the end of a string past its first backslash.
            if (!escapes && !available(2))
                fail(QJsonParseError::UnterminatedString, position() + 1);
            escapes = true;
            ++m_at;
            if (!available(1))
                fail(QJsonParseError::IllegalEscapeSequence);
            const uchar e = static_cast<uchar>(take());
            if (e != 'u') {
                text.append(escaped(e));
                continue;
            }
            if (!available(4))
                fail(QJsonParseError::IllegalEscapeSequence);
            char32_t unit = 0;
            for (int i = 0; i < 4; ++i) {
                const int digit = hexValue(peek());
                if (digit < 0)
                    fail(QJsonParseError::IllegalEscapeSequence);
                unit = unit * 16 + static_cast<char32_t>(digit);
                ++m_at;
            }
            // One UTF-16 unit, half a surrogate pair included.
            text.append(unit);
            continue;
        }
        if (c < 0x80) {
            ++m_at;
            text.append(c);
            continue;
        }
        // A lead byte and its continuation bytes, checked as Qt's UTF-8 decoder does.
        const int length = c < 0xc2 ? 0 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : c < 0xf5 ? 4 : 0;
        if (length == 0 || !available(length))
            fail(QJsonParseError::IllegalUTF8String);
        char32_t code = c & (0x7f >> length);
        for (int i = 1; i < length; ++i) {
            const uchar next = static_cast<uchar>(m_buffer[m_at + i]);
            if ((next & 0xc0) != 0x80)
                fail(QJsonParseError::IllegalUTF8String);
            code = (code << 6) | (next & 0x3f);
        }
        const char32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
        if (code < smallest || QChar::isSurrogate(code) || code > QChar::LastValidCodePoint)
            fail(QJsonParseError::IllegalUTF8String);
        m_at += length;
        text.append(code);
    }
    if (!available(1))
        fail(QJsonParseError::UnterminatedString);
    // A value without escapes is kept as UTF-8, and a byte order mark at its start is dropped
    // when QJsonValue decodes it; keys are matched as they are.
    return text.take(value && !escapes);
}

void JsonStream::fail(int error, qint64 at)
{
    QJsonParseError parse;
    parse.error = static_cast<QJsonParseError::ParseError>(error);
    parse.offset = static_cast<int>(at);
    const qsizetype inBuffer = std::clamp<qint64>(at - m_bufferStart, 0, m_buffer.size());
    const qint64 line =
        m_linesDropped + std::count(m_buffer.cbegin(), m_buffer.cbegin() + inBuffer, '\n') + 1;
    throw PointsFormatError(QStringLiteral("line %1, offset %2").arg(line).arg(at),
                            parse.errorString());
}
