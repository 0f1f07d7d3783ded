#include "csv_file.h"

#include "plain_decimal.h"
#include "points_file_errors.h"
#include "utf8_text.h"

#include <QRegularExpression>

#include <array>
#include <optional>

namespace {

// What this program writes; other programs' names are read too.
const QString kName = QStringLiteral("name");
const QString kLat = QStringLiteral("lat");
const QString kLon = QStringLiteral("lon");
const QString kMemo = QStringLiteral("description");
const QString kRecordEnd = QStringLiteral("\r\n");

// Header names as spreadsheets, GPS and GIS programs write them, in any case, the
// preferred first; the first one a header holds is read and the others are ignored.
const QStringList kNameColumns{"name", "title"};
const QStringList kLatColumns{"lat", "latitude", "y"};
const QStringList kLonColumns{"lon", "lng", "long", "longitude", "x"};
const QStringList kMemoColumns{"memo", "description", "desc", "notes", "comment"};

// Spreadsheets write the comma, or where it is the decimal separator, the semicolon;
// tab and "|" come from databases and GIS exports.
constexpr std::array<char16_t, 4> kSeparators{u',', u';', u'\t', u'|'};

QString columnKey(QStringView headerField)
{
    return headerField.trimmed().toString().toLower();
}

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

    // What is left of the line the next record starts on.
    QStringView lineAhead() const { return QStringView(m_line).sliced(m_i); }
    QChar separator() const { return m_separator; }
    void setSeparator(QChar separator) { m_separator = separator; }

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
            if (!atLineEnd() && m_line[m_i] == m_separator) {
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
        const qsizetype separator = m_line.indexOf(m_separator, m_i);
        const qsizetype end = separator < 0 ? m_line.size() : separator;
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
        if (!atLineEnd() && m_line[m_i] != m_separator)
            throw PointsFormatError::atLine(
                m_lines.lineNumber(), QStringLiteral("text follows the closing quote of a field"));
        return field;
    }

    Utf8Lines& m_lines;
    QString m_line;
    qsizetype m_i = 0;
    QChar m_separator = u',';
};

// Whether the header's first line, split at separator, names both coordinates: quotes
// are dropped, a separator inside them is kept. Only one name is held at a time.
bool namesBothCoordinates(QStringView line, QChar separator)
{
    bool lat = false;
    bool lon = false;
    QString name;
    const auto endName = [&] {
        const QString key = columnKey(name);
        lat = lat || kLatColumns.contains(key);
        lon = lon || kLonColumns.contains(key);
        name.clear();
    };
    bool quoted = false;
    for (const QChar c : line) {
        if (c == u'"')
            quoted = !quoted;
        else if (c == separator && !quoted)
            endName();
        else
            name += c;
    }
    endName();
    return lat && lon;
}

// The separator that gives the header both coordinates; failing that, the one it holds
// most, so that a refusal speaks of the columns the header has.
QChar separatorOf(QStringView headerLine)
{
    for (const char16_t separator : kSeparators)
        if (namesBothCoordinates(headerLine, separator))
            return separator;
    QChar most = kSeparators.front();
    qsizetype mostCount = 0;
    for (const char16_t separator : kSeparators) {
        const qsizetype count = headerLine.count(separator);
        if (count > mostCount) {
            most = separator;
            mostCount = count;
        }
    }
    return most;
}

// The header record, its separator told from its first line; blank lines before it are
// passed over.
std::optional<Record> readHeader(CsvParser& parser)
{
    for (;;) {
        parser.setSeparator(separatorOf(parser.lineAhead()));
        std::optional<Record> record = parser.next();
        if (!record || !record->blank())
            return record;
    }
}

std::optional<Record> nextNonBlank(CsvParser& parser)
{
    std::optional<Record> record = parser.next();
    while (record && record->blank())
        record = parser.next();
    return record;
}

QString orList(const QStringList& names)
{
    return names.mid(0, names.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" or ") +
           names.last();
}

// Where each known column stands in a record; -1 for a missing one.
struct Columns {
    qsizetype count = 0;
    qsizetype name = -1;
    qsizetype lat = -1;
    qsizetype lon = -1;
    qsizetype memo = -1;
    // The coordinates' names as messages quote them.
    QString latKey;
    QString lonKey;
    QStringList others;

    static Columns fromHeader(const Record& header)
    {
        QStringList keys;
        for (const QString& field : header.fields)
            keys << columnKey(field);
        Columns columns;
        columns.count = keys.size();
        columns.name = columnOf(header, keys, kNameColumns);
        columns.lat = columnOf(header, keys, kLatColumns);
        columns.lon = columnOf(header, keys, kLonColumns);
        columns.memo = columnOf(header, keys, kMemoColumns);
        for (qsizetype i = 0; i < keys.size(); ++i)
            if (i != columns.name && i != columns.lat && i != columns.lon && i != columns.memo)
                columns.others << quotedExcerpt(header.fields[i].trimmed());
        if (columns.count == 1)
            throw PointsFormatError::atLine(
                header.line, QStringLiteral("the header %1 is a single column: its names need "
                                            "a comma, semicolon, tab or \"|\" between them")
                                 .arg(quotedExcerpt(header.fields.first())));
        if (columns.lat < 0 && columns.lon < 0)
            throw PointsFormatError::atLine(
                header.line, QStringLiteral("the header needs a latitude and a longitude "
                                            "column, such as lat and lon"));
        if (columns.lat < 0 || columns.lon < 0)
            throw PointsFormatError::atLine(
                header.line,
                columns.lat < 0
                    ? QStringLiteral("the header needs a latitude column: ") + orList(kLatColumns)
                    : QStringLiteral("the header needs a longitude column: ") +
                          orList(kLonColumns));
        columns.latKey = keys[columns.lat];
        columns.lonKey = keys[columns.lon];
        return columns;
    }

    static QString field(const Record& record, qsizetype column)
    {
        return column < 0 ? QString() : record.fields[column];
    }

private:
    // The column of the first of names the header holds; -1 when it holds none.
    static qsizetype columnOf(const Record& header, const QStringList& keys,
                              const QStringList& names)
    {
        for (const QString& name : names) {
            const qsizetype column = keys.indexOf(name);
            if (column < 0)
                continue;
            if (keys.indexOf(name, column + 1) >= 0)
                throw PointsFormatError::atLine(
                    header.line, QStringLiteral("the header names the column %1 twice").arg(name));
            return column;
        }
        return -1;
    }
};

// Where the comma does not separate fields, it is the decimal separator of the locales
// that export with semicolons: "47,5" reads as 47.5.
QString coordinateText(const QString& field, QChar separator)
{
    static const QRegularExpression decimalComma(QStringLiteral("^ *[+-]?[0-9]*,[0-9]+ *$"));
    if (separator == u',' || !decimalComma.match(field).hasMatch())
        return field;
    return QString(field).replace(u',', u'.');
}

QString headerLine()
{
    return QStringList{kName, kLat, kLon, kMemo}.join(u',');
}

} // namespace

QByteArray writeCsv(const PointTable& table)
{
    QString text = headerLine() + kRecordEnd;
    for (int i = 1; i <= PointTable::kSlots; ++i) {
        if (!table.inUse(i))
            continue;
        const PointOfInterest& p = table.slot(i);
        text += QStringList{csvField(p.name), plainDecimal(p.lat), plainDecimal(p.lon),
                            csvField(p.memo)}
                    .join(u',') +
                kRecordEnd;
    }
    return text.toUtf8();
}

PointList readCsv(QIODevice& input)
{
    return readUtf8Lines(input, [](Utf8Lines& lines) {
        CsvParser parser(lines);
        const std::optional<Record> header = readHeader(parser);
        if (!header)
            throw PointsFormatError::atLine(
                1, QStringLiteral("the header %1 is missing").arg(headerLine()));
        const QChar separator = parser.separator();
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
            const double lat =
                readCoordinate(coordinateText(record->fields[columns.lat], separator), record->line,
                               columns.latKey);
            const double lon =
                readCoordinate(coordinateText(record->fields[columns.lon], separator), record->line,
                               columns.lonKey);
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
