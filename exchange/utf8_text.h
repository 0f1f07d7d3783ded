#pragma once

#include "points_file_errors.h"

#include <QByteArray>
#include <QIODevice>
#include <QLatin1StringView>
#include <QString>

#include <optional>
#include <utility>

// A text that must be UTF-8, read from a device one line at a time, so that only the line
// at hand is held however long the file. A byte order mark before the first line is
// dropped; lines end at CR LF, LF or CR.
class Utf8Lines {
public:
    explicit Utf8Lines(QIODevice& input) : m_input(input) {}

    // The next line without its break; nullopt after the last. Lines are those of splitting
    // the whole text at its breaks: an empty text is one empty line, and a break at the end
    // is followed by an empty one. PointsFormatError at a line that is not UTF-8.
    std::optional<QString> next();
    // The break that ended the line next() returned last; empty for the last line.
    QLatin1StringView lineBreak() const { return m_break; }
    // The number of that line, from 1.
    qint64 lineNumber() const { return m_number; }

    // Reads the lines not yet read, only to check them: PointsFormatError at the first that
    // is not UTF-8. Nothing after next() has already refused a line.
    void checkRest();

private:
    // The bytes of the next line, valid until the next call; nullopt after the last.
    std::optional<QByteArrayView> nextBytes();
    void readMore();
    QString decoded(QByteArrayView bytes);

    QIODevice& m_input;
    QByteArray m_buffer;
    // Where the next line starts in the buffer, and how far it has been searched for a break.
    qsizetype m_start = 0;
    qsizetype m_searched = 0;
    bool m_inputEnded = false;
    bool m_linesEnded = false;
    bool m_refused = false;
    QLatin1StringView m_break;
    qint64 m_number = 0;
};

// What read makes of the lines of the device's text. A line that is not UTF-8 is the fault
// of a file holding one, even when read refuses the text at an earlier line: the rest is
// then read to find it.
template <typename Read>
auto readUtf8Lines(QIODevice& input, Read&& read)
{
    Utf8Lines lines(input);
    try {
        return std::forward<Read>(read)(lines);
    } catch (const PointsFormatError&) {
        lines.checkRest();
        throw;
    }
}
