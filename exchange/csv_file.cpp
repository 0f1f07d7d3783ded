#include "csv_file.h"

#include "number_text.h"
#include "points_file_errors.h"
#include "utf8_text.h"

#include <optional>

namespace {

const QString kName = QStringLiteral("name");
const QString kLat = QStringLiteral("lat");
const QString kLon = QStringLiteral("lon");
const QString kMemo = QStringLiteral("memo");
const QString kRecordEnd = QStringLiteral("\r\n");

QString csvField(const QString& text)
{
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\r') &&
        !text.contains(u'\n'))
        return text;
    QString quoted = text;
    return u'"' + quoted.replace(u'"', QStringLiteral("\"\"")) + u'"';
}

struct Record {
    qint64 line = 0;
    QStringList fields;

    bool blank() const { return fields.size() == 1 && fields.first().isEmpty(); }
};

// Splits the text into records; a line break inside quotes belongs to the field.
class CsvParser {
public:
    explicit CsvParser(Utf8Lines& lines) : m_lines(lines) { nextLine(); }

    // The next record, nullopt at the end of the text.
    std::optional<Record> next()
    {
        if (atEnd())
            return std::nullopt;
        Record record{m_lines.lineNumber(), {}};
        for (;;) {
            record.fields << (!atLineEnd() && m_line[m_i] == u'"' ? quotedField() : plainField());
            if (atEnd())
                break;
            if (!atLineEnd() && m_line[m_i] == u',') {
                ++m_i;
                continue;
            }
            skipLineBreak();
            break;
        }
        return record;
    }

private:
    // At the break that ends the line, or at the end of the text after the last line.
    bool atLineEnd() const { return m_i >= m_line.size(); }
    bool atEnd() const { return atLineEnd() && m_lines.lineBreak().isEmpty(); }

    void nextLine()
    {
        // Every line break is followed by a line, so there is one.
        m_line = m_lines.next().value();
        m_i = 0;
    }

    // Returns the break as read.
    QString skipLineBreak()
    {
        const QString lineBreak = m_lines.lineBreak();
        nextLine();
        return lineBreak;
    }

    QString plainField()
    {
        const qsizetype comma = m_line.indexOf(u',', m_i);
        const qsizetype end = comma < 0 ? m_line.size() : comma;
        const QString field = m_line.sliced(m_i, end - m_i);
        m_i = end;
        return field;
    }

    QString quotedField()
    {
        const qint64 openingLine = m_lines.lineNumber();
        QString field;
        ++m_i;
        for (;;) {
            if (atEnd())
                throw PointsFormatError::atLine(openingLine,
                                                QStringLiteral("a quoted field is not closed"));
            if (atLineEnd()) {
                field += skipLineBreak();
                continue;
            }
            const qsizetype quote = m_line.indexOf(u'"', m_i);
            if (quote < 0) {
                field += QStringView(m_line).sliced(m_i);
                m_i = m_line.size();
                continue;
            }
            field += QStringView(m_line).sliced(m_i, quote - m_i);
            m_i = quote + 1;
            if (!atLineEnd() && m_line[m_i] == u'"') {
                field += u'"';
                ++m_i;
                continue;
            }
            break;
        }
        if (!atLineEnd() && m_line[m_i] != u',')
            throw PointsFormatError::atLine(
                m_lines.lineNumber(), QStringLiteral("text follows the closing quote of a field"));
        return field;
    }

    Utf8Lines& m_lines;
    QString m_line;
    qsizetype m_i = 0;
};

std::optional<Record> nextNonBlank(CsvParser& parser)
{
    std::optional<Record> record = parser.next();
    while (record && record->blank())
        record = parser.next();
    return record;
}

// Where each known column stands in a record; -1 for a missing one.
struct Columns {
    qsizetype count = 0;
    qsizetype name = -1;
    qsizetype lat = -1;
    qsizetype lon = -1;
    qsizetype memo = -1;
    QStringList others;

    static Columns fromHeader(const Record& header)
    {
        Columns columns;
        columns.count = header.fields.size();
        for (qsizetype i = 0; i < header.fields.size(); ++i) {
            const QString key = header.fields[i].trimmed().toLower();
            qsizetype* column = key == kName   ? &columns.name
                                : key == kLat  ? &columns.lat
                                : key == kLon  ? &columns.lon
                                : key == kMemo ? &columns.memo
                                               : nullptr;
            if (!column) {
                columns.others << quotedExcerpt(header.fields[i].trimmed());
                continue;
            }
            if (*column >= 0)
                throw PointsFormatError::atLine(
                    header.line, QStringLiteral("the header names the column %1 twice").arg(key));
            *column = i;
        }
        if (columns.lat < 0 || columns.lon < 0)
            throw PointsFormatError::atLine(
                header.line, QStringLiteral("the header needs the columns lat and lon"));
        return columns;
    }

    static QString field(const Record& record, qsizetype column)
    {
        return column < 0 ? QString() : record.fields[column];
    }
};

} // namespace

QByteArray writeCsv(const PointTable& table)
{
    QString text = QStringList{kName, kLat, kLon, kMemo}.join(u',') + kRecordEnd;
    for (int i = 1; i <= PointTable::kSlots; ++i) {
        if (!table.inUse(i))
            continue;
        const PointOfInterest& p = table.slot(i);
        text += QStringList{csvField(p.name), QString::fromStdString(formatDecimal(p.lat)),
                            QString::fromStdString(formatDecimal(p.lon)), csvField(p.memo)}
                    .join(u',') +
                kRecordEnd;
    }
    return text.toUtf8();
}

PointList readCsv(QIODevice& input)
{
    return readUtf8Lines(input, [](Utf8Lines& lines) {
        CsvParser parser(lines);
        const std::optional<Record> header = nextNonBlank(parser);
        if (!header)
            throw PointsFormatError::atLine(
                1, QStringLiteral("the header name,lat,lon,memo is missing"));
        const Columns columns = Columns::fromHeader(*header);

        PointList list;
        while (const std::optional<Record> record = nextNonBlank(parser)) {
            if (record->fields.size() != columns.count)
                throw PointsFormatError::atLine(
                    record->line, QStringLiteral("%1 %2 where the header has %3")
                                      .arg(record->fields.size())
                                      .arg(record->fields.size() == 1 ? QStringLiteral("field")
                                                                      : QStringLiteral("fields"))
                                      .arg(columns.count));
            const double lat = readCoordinate(record->fields[columns.lat], record->line, kLat);
            const double lon = readCoordinate(record->fields[columns.lon], record->line, kLon);
            list.add(Columns::field(*record, columns.name), Columns::field(*record, columns.memo),
                     lat, lon);
        }
        if (!columns.others.isEmpty())
            list.ignored << (columns.others.size() == 1 ? QStringLiteral("the column ")
                                                        : QStringLiteral("the columns ")) +
                                columns.others.join(QStringLiteral(", "));
        return list;
    });
}
