#include "points_file_errors.h"

EPointsFormatError::EPointsFormatError(const QString& problem) : Exception(problem.toStdString()) {}

EPointsFormatError::EPointsFormatError(const QString& where, const QString& problem)
    : EPointsFormatError(where + QStringLiteral(": ") + problem)
{
}

EPointsFormatError EPointsFormatError::atLine(qint64 line, const QString& problem)
{
    return EPointsFormatError(QStringLiteral("line %1").arg(line), problem);
}

EPointsFormatError EPointsFormatError::atPoint(const TPOI& point, const QString& problem)
{
    return EPointsFormatError(QStringLiteral("point %1 \"%2\"").arg(point.Id).arg(point.Name),
                              problem);
}

EPointsFileError::EPointsFileError(const QString& message) : Exception(message.toStdString()) {}
