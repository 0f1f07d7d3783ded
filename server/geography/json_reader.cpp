/*
 * Recursive descent over one text view: value() looks at the next character, picks the kind and
 * calls itself for nested items and members. The helpers all move the same cursor, m_pos, and it
 * goes forward only. Errors leave through fail(), which throws, so no caller sees a half-read
 * value. A caller that wants nothing after the value must call expectEnd() itself, since value()
 * stops right behind what it read.
 */
#include "json_reader.h"

#include "server_errors.h"

#include <charconv>

namespace {

constexpr int kMaxDepth = 64;
// Counts the value() calls now open on this thread, across readers, so recursion cannot use up the
// stack.
thread_local int depth = 0;

struct DepthGuard {
    DepthGuard() { ++depth; }
    // Runs on a throw too, so a failed parse does not leave the count raised for the next one on
    // this thread.
    ~DepthGuard() { --depth; }
};

// Three bytes are enough because the caller passes four hex digits, at most 0xFFFF. For example
// 0xE9 becomes the bytes C3 A9.
void appendUtf8(std::string& out, unsigned code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

} // namespace

const JsonValue* JsonValue::find(std::string_view key) const
{
    // With duplicate names the first member wins.
    for (const auto& [name, value] : members)
        if (name == key)
            return &value;
    return nullptr;
}

void JsonReader::fail(const char* what) const
{
    throw MapDataError(std::string("JSON ") + what + " at byte " + std::to_string(m_pos));
}

void JsonReader::skipBlanks()
{
    while (m_pos < m_text.size() &&
           (m_text[m_pos] == ' ' || m_text[m_pos] == '\n' || m_text[m_pos] == '\r' || m_text[m_pos] == '\t'))
        ++m_pos;
}

bool JsonReader::accept(char c)
{
    skipBlanks();
    if (m_pos < m_text.size() && m_text[m_pos] == c) {
        ++m_pos;
        return true;
    }
    return false;
}

void JsonReader::expect(char c)
{
    if (!accept(c))
        fail((std::string("expects '") + c + "'").c_str());
}

void JsonReader::expectEnd()
{
    skipBlanks();
    if (m_pos != m_text.size())
        fail("has text after the value");
}

void JsonReader::literal(std::string_view word)
{
    // Skips no blanks itself: value() has already placed the cursor on the word's first letter.
    // Near the end of the text substr() returns a shorter piece, which then fails the comparison.
    if (m_text.substr(m_pos, word.size()) != word)
        fail("has an unknown word");
    m_pos += word.size();
}

double JsonReader::number()
{
    skipBlanks();
    double value = 0;
    const char* begin = m_text.data() + m_pos;
    // Bounded by the end of the view, so the text needs no terminating zero, and independent of
    // the locale's decimal sign. A number out of double's range is an error as well.
    const auto [end, ec] = std::from_chars(begin, m_text.data() + m_text.size(), value);
    if (ec != std::errc() || end == begin)
        fail("expects a number");
    m_pos += static_cast<size_t>(end - begin);
    return value;
}

std::string JsonReader::string()
{
    expect('"');
    std::string out;
    while (true) {
        if (m_pos >= m_text.size())
            fail("has an unterminated string");
        const char c = m_text[m_pos++];
        if (c == '"')
            return out;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (m_pos >= m_text.size())
            fail("has an unterminated string");
        const char e = m_text[m_pos++];
        switch (e) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'u': {
            unsigned code = 0;
            const char* begin = m_text.data() + m_pos;
            // The length test must come first, as it keeps begin + 4 inside the text. Comparing
            // the end pointer then rejects fewer than four hex digits, such as 12G4.
            if (m_pos + 4 > m_text.size() || std::from_chars(begin, begin + 4, code, 16).ptr != begin + 4)
                fail("has a bad \\u escape");
            m_pos += 4;
            appendUtf8(out, code);
            break;
        }
        // Covers the escaped quote, backslash and slash; an unknown escape also yields its bare
        // character.
        default: out += e; break;
        }
    }
}

JsonValue JsonReader::value()
{
    const DepthGuard guard;
    if (depth > kMaxDepth)
        fail("nests too deep");
    skipBlanks();
    if (m_pos >= m_text.size())
        fail("ends early");
    JsonValue v;
    switch (m_text[m_pos]) {
    case '{':
        v.kind = JsonValue::Kind::Object;
        ++m_pos;
        // The empty object is handled here because the loop demands a key each time round. For the
        // same reason a comma right before the closing brace is an error.
        if (accept('}'))
            return v;
        do {
            std::string key = string();
            expect(':');
            v.members.emplace_back(std::move(key), value());
        } while (accept(','));
        expect('}');
        return v;
    case '[':
        v.kind = JsonValue::Kind::Array;
        ++m_pos;
        if (accept(']'))
            return v;
        do
            v.items.push_back(value());
        while (accept(','));
        expect(']');
        return v;
    case '"':
        v.kind = JsonValue::Kind::String;
        v.text = string();
        return v;
    case 't':
        literal("true");
        v.kind = JsonValue::Kind::Bool;
        v.boolean = true;
        return v;
    case 'f':
        literal("false");
        v.kind = JsonValue::Kind::Bool;
        return v;
    case 'n':
        literal("null");
        return v;
    // A stray character also ends up here and is reported by number().
    default:
        v.kind = JsonValue::Kind::Number;
        v.number = number();
        return v;
    }
}
