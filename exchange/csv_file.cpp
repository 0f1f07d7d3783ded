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
    explicit CsvParser(const QString& text) : m_text(text) {}

    // The next record, nullopt at the end of the text.
    std::optional<Record> next()
    {
        if (m_i >= m_text.size())
            return std::nullopt;
        Record record{m_line, {}};
        for (;;) {
            record.fields << (m_i < m_text.size() && m_text[m_i] == u'"' ? quotedField()
                                                                         : plainField());
            if (m_i >= m_text.size())
                break;
            if (m_text[m_i] == u',') {
                ++m_i;
                continue;
            }
            skipLineBreak();
            break;
        }
        return record;
    }

private:
    bool atLineBreak() const
    {
        return m_i < m_text.size() && (m_text[m_i] == u'\r' || m_text[m_i] == u'\n');
    }

    // Returns the break as read, CR LF counted as one.
    QStringView skipLineBreak()
    {
        const qsizetype start = m_i;
        m_i += m_text[m_i] == u'\r' && m_i + 1 < m_text.size() && m_text[m_i + 1] == u'\n' ? 2 : 1;
        ++m_line;
        return QStringView(m_text).sliced(start, m_i - start);
    }

    QString plainField()
    {
        const qsizetype start = m_i;
        while (m_i < m_text.size() && m_text[m_i] != u',' && !atLineBreak())
            ++m_i;
        return m_text.sliced(start, m_i - start);
    }

    QString quotedField()
    {
        const qint64 openingLine = m_line;
        QString field;
        ++m_i;
        for (;;) {
            if (m_i >= m_text.size())
                throw PointsFormatError::atLine(openingLine,
                                                 QStringLiteral("a quoted field is not closed"));
            if (atLineBreak()) {
                field += skipLineBreak();
                continue;
            }
            const QChar c = m_text[m_i++];
            if (c != u'"') {
                field += c;
                continue;
            }
            if (m_i < m_text.size() && m_text[m_i] == u'"') {
                field += u'"';
                ++m_i;
                continue;
            }
            break;
        }
        if (m_i < m_text.size() && m_text[m_i] != u',' && !atLineBreak())
            throw PointsFormatError::atLine(
                m_line, QStringLiteral("text follows the closing quote of a field"));
        return field;
    }

    const QString& m_text;
    qsizetype m_i = 0;
    qint64 m_line = 1;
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

PointList readCsv(const QByteArray& bytes)
{
    const QString text = decodeUtf8Text(bytes);
    CsvParser parser(text);
    const std::optional<Record> header = nextNonBlank(parser);
    if (!header)
        throw PointsFormatError::atLine(1,
                                         QStringLiteral("the header name,lat,lon,memo is missing"));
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
        list.add(Columns::field(*record, columns.name), Columns::field(*record, columns.memo), lat,
                 lon);
    }
    if (!columns.others.isEmpty())
        list.ignored << (columns.others.size() == 1 ? QStringLiteral("the column ")
                                                    : QStringLiteral("the columns ")) +
                            columns.others.join(QStringLiteral(", "));
    return list;
}
