#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

// The JSON of QJsonDocument::fromJson, read from a device as a stream: each value goes to
// the visitor its container names for it, and nothing is built that no visitor keeps, so a
// document costs the memory of what its reader wants of it, not of the whole. It is taken or
// refused exactly as fromJson takes or refuses it, and a refusal names the same place and
// uses the same words.

enum class JsonKind { Null, False, True, Number, String, Array, Object };

// A string as read: its text up to a length, or whole when the visitor asked for that.
struct JsonText {
    QString text;
    // The text is only the string's beginning.
    bool cut = false;
    // Every surrogate in it is half of a pair; escapes can name half a pair alone.
    bool validUtf16 = true;

    bool equals(QStringView other) const { return !cut && text == other; }
};

// A value other than an object or array.
struct JsonScalar {
    JsonKind kind = JsonKind::Null;
    double number = 0;
    JsonText string;
};

// What a reader does with the values of a document, one at a time as they are read. The
// visitor a member or element gets is used for that value only; nullptr has it checked and
// passed over.
class JsonVisitor {
public:
    virtual ~JsonVisitor() = default;

    // A null, true, false, number or string.
    virtual void scalar(const JsonScalar&) {}
    // An object or array begins; its members or elements follow, then end().
    virtual void begin(JsonKind) {}
    virtual JsonVisitor* member(const JsonText&) { return nullptr; }
    virtual JsonVisitor* element() { return nullptr; }
    virtual void end() {}
    // Strings given to scalar() whole; otherwise only their beginning is kept.
    virtual bool wantsWholeText() const { return false; }
    // Last, where the value stands in the document: the bytes [begin, end).
    virtual void span(qint64, qint64) {}
};

class JsonStream {
public:
    // Strings not wanted whole keep this many UTF-16 units, enough for a message excerpt.
    static constexpr qsizetype kKeptTextLength = 64;

    explicit JsonStream(QIODevice& input) : m_input(input) {}

    // Reads the whole document into root. PointsFormatError "line L, offset O: problem",
    // offset and problem those of QJsonParseError, for a document fromJson refuses.
    void read(JsonVisitor& root);

private:
    // Whether n more bytes are there to read, reading on as needed.
    bool available(qsizetype n);
    char peek() const { return m_buffer[m_at]; }
    char take() { return m_buffer[m_at++]; }
    qint64 position() const { return m_bufferStart + m_at; }
    bool eatSpace();
    char nextToken();

    void parseObject(JsonVisitor* visitor);
    void parseMember(JsonVisitor* visitor);
    void parseArray(JsonVisitor* visitor);
    void parseValue(JsonVisitor* visitor);
    void parseValueAt(JsonVisitor* visitor);
    void parseLiteral(JsonVisitor* visitor, const char* rest, JsonKind kind);
    void parseNumber(JsonVisitor* visitor);
    JsonText parseString(bool whole, bool value);

    [[noreturn]] void fail(int error, qint64 at);
    [[noreturn]] void fail(int error) { fail(error, position()); }

    QIODevice& m_input;
    QByteArray m_buffer;
    qsizetype m_at = 0;
    // Where the buffer's first byte stands in the document, and the line breaks before it.
    qint64 m_bufferStart = 0;
    qint64 m_linesDropped = 0;
    bool m_inputEnded = false;
    int m_nesting = 0;
};
