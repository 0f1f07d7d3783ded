#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A parsed JSON value. Kept small and plain: the geography files are read once.
struct JsonValue {
    enum class Kind { Null, Bool, Number, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<JsonValue> items;
    std::vector<std::pair<std::string, JsonValue>> members;

    // The member's value, or nullptr when this is no object or lacks it.
    const JsonValue* find(std::string_view key) const;
};

// Cursor over JSON text; MapDataError with the offset on any syntax error.
// Callers may read parts themselves (Number, arrays by hand) where a full
// tree would be wasteful.
class JsonReader {
public:
    explicit JsonReader(std::string_view text) : m_text(text) {}

    JsonValue value();
    double number();
    std::string string();

    // Consumes c (after blanks) when it is next; false otherwise.
    bool accept(char c);
    void expect(char c);
    void expectEnd();

private:
    [[noreturn]] void fail(const char* what) const;
    void skipBlanks();
    void literal(std::string_view word);

    std::string_view m_text;
    size_t m_pos = 0;
};
