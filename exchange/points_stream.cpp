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
    return ParseDecimal(text.toStdString(), NotANumber);
}

} // namespace

QString NextField(QString& s)
{
    const qsizetype separator = s.indexOf(u';');
    if (separator < 0)
        return QString();
    const QString field = s.left(separator);
    s.remove(0, separator + 1);
    return field;
}

QString ExportPoints(const PointTable& table)
{
    QStringList lines{QString::fromLatin1(PointsStreamHeader)};
    for (int i = 1; i <= PointTable::kSlots; ++i) {
        if (!table.inUse(i))
            continue;
        const TPOI& p = table.slot(i);
        const QString line = withoutSeparators(p.Name) + u';' +
                             QString::fromStdString(FormatDecimal(p.Lat)) + u';' +
                             QString::fromStdString(FormatDecimal(p.Long)) + u';' +
                             withoutSeparators(p.Memo);
        lines << escapeLine(line);
    }
    return lines.join(kCrLf);
}

QStringList PointsStreamLines(const QString& text)
{
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\n|\r"));
    return text.split(lineBreak);
}

std::optional<TPOI> ReadPointsLine(const QString& line)
{
    QString rest = unescapeLine(line + u';');
    TPOI p;
    p.Name = NextField(rest);
    const QString latText = NextField(rest);
    const QString longText = NextField(rest);
    p.Memo = NextField(rest);
    p.Lat = readCoordinate(latText);
    p.Long = readCoordinate(longText);
    if (p.Lat == NotANumber || p.Long == NotANumber)
        return std::nullopt;
    return p;
}

void ImportPoints(const QString& text, PointTable& table)
{
    for (const QString& line : PointsStreamLines(text))
        if (const auto p = ReadPointsLine(line))
            table.AddPointRecord(*p);
}
