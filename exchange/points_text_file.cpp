#include "points_text_file.h"

#include "errors.h"
#include "points_file_errors.h"
#include "points_stream.h"
#include "utf8_text.h"

QByteArray writePointsTextFile(const PointTable& table)
{
    return exportPoints(table).toUtf8();
}

PointList readPointsTextFile(QIODevice& input)
{
    return readUtf8Lines(input, [](Utf8Lines& lines) {
        if (lines.next() != QLatin1String(kPointsStreamHeader))
            throw PointsFormatError::atLine(
                1, QStringLiteral("a points text begins with the line \"%1\"")
                       .arg(QLatin1String(kPointsStreamHeader)));
        PointList list;
        qsizetype unreadable = 0;
        while (const std::optional<QString> line = lines.next()) {
            if (line->isEmpty())
                continue;
            std::optional<PointOfInterest> point;
            try {
                point = readPointsLine(*line);
            } catch (const OverflowError& overflow) {
                throw PointsFormatError::atLine(lines.lineNumber(),
                                                QString::fromUtf8(overflow.what()));
            }
            if (point)
                list.add(point->name, point->memo, point->lat, point->lon);
            else
                ++unreadable;
        }
        list.ignore(unreadable, QStringLiteral("unreadable line"),
                    QStringLiteral("unreadable lines"));
        return list;
    });
}
