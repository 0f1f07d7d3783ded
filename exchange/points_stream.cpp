#include "points_stream.h"

#include "number_text.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

const QString kCrLf = QStringLiteral("\r\n");
const QString kEscapedBreak = QStringLiteral("\\n");

QString withoutSeparators(const QString& text)
{
    QString out = text;
    return out.replace(u';', u',');
}

QString escapeLine(const QString& line)
{
    QString out = line;
    out.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    out.replace(kCrLf, kEscapedBreak);
    out.replace(QStringLiteral("\n"), kEscapedBreak);
    out.replace(QStringLiteral("\r"), kEscapedBreak);
    return out;
}

// One left-to-right pass, so an escaped backslash is never read again as the start of "\n".
QString unescapeLine(const QString& line)
{
    QString out;
    out.reserve(line.size());
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (c == u'\\' && i + 1 < line.size()) {
            const QChar next = line[i + 1];
            if (next == u'\\') {
                out += u'\\';
                ++i;
                continue;
            }
            if (next == u'n' || next == u'N') {
                out += kCrLf;
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

double readCoordinate(const QString& text)
{
    return parseDecimal(text.toStdString(), kNotANumber);
}

} // namespace

QString nextField(QString& s)
{
    const qsizetype separator = s.indexOf(u';');
    if (separator < 0)
        return QString();
    const QString field = s.left(separator);
    s.remove(0, separator + 1);
    return field;
}

QString pointsLine(const PointOfInterest& p)
{
    return escapeLine(
        withoutSeparators(p.name) + u';' + QString::fromStdString(formatDecimal(p.lat)) + u';' +
        QString::fromStdString(formatDecimal(p.lon)) + u';' + withoutSeparators(p.memo));
}

QList<int32_t> pointsChangedByText(const PointTable& table)
{
    QList<int32_t> ids;
    for (int32_t id = 1; id <= PointTable::kSlots; ++id)
        if (table.inUse(id) &&
            (table.slot(id).name.contains(u';') || table.slot(id).memo.contains(u';')))
            ids << id;
    return ids;
}

QString exportPoints(const PointTable& table)
{
    QStringList lines{QString::fromLatin1(kPointsStreamHeader)};
    for (int i = 1; i <= PointTable::kSlots; ++i)
        if (table.inUse(i))
            lines << pointsLine(table.slot(i));
    return lines.join(kCrLf);
}

QStringList pointsStreamLines(const QString& text)
{
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\n|\r"));
    return text.split(lineBreak);
}

std::optional<PointOfInterest> readPointsLine(const QString& line)
{
    QString rest = unescapeLine(line + u';');
    PointOfInterest p;
    p.name = nextField(rest);
    const QString latText = nextField(rest);
    const QString longText = nextField(rest);
    p.memo = nextField(rest);
    p.lat = readCoordinate(latText);
    p.lon = readCoordinate(longText);
    if (p.lat == kNotANumber || p.lon == kNotANumber)
        return std::nullopt;
    return p;
}

void importPoints(const QString& text, PointTable& table)
{
    for (const QString& line : pointsStreamLines(text))
        if (const auto p = readPointsLine(line))
            table.addPointRecord(*p);
}
