#include "points_text_file.h"

#include "errors.h"
#include "points_file_errors.h"
#include "points_stream.h"
#include "utf8_text.h"

QByteArray writePointsTextFile(const PointTable& table)
{
    return exportPoints(table).toUtf8();
}

PointList readPointsTextFile(const QByteArray& bytes)
{
    const QStringList lines = pointsStreamLines(decodeUtf8Text(bytes));
    if (lines.first() != QLatin1String(kPointsStreamHeader))
        throw PointsFormatError::atLine(1,
                                         QStringLiteral("a points text begins with the line \"%1\"")
                                             .arg(QLatin1String(kPointsStreamHeader)));
    PointList list;
    qsizetype unreadable = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (lines[i].isEmpty())
            continue;
        std::optional<PointOfInterest> point;
        try {
            point = readPointsLine(lines[i]);
        } catch (const OverflowError& overflow) {
            throw PointsFormatError::atLine(i + 1, QString::fromUtf8(overflow.what()));
        }
        if (point)
            list.add(point->name, point->memo, point->lat, point->lon);
        else
            ++unreadable;
    }
    list.ignore(unreadable, QStringLiteral("unreadable line"), QStringLiteral("unreadable lines"));
    return list;
}
