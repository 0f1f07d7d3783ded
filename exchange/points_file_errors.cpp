#include "points_file_errors.h"

#include <QRegularExpression>

namespace {

constexpr qsizetype kLongestExcerpt = 40;

} // namespace

QString quotedExcerpt(const QString& text)
{
    static const QRegularExpression controls(
        QStringLiteral("[\\x{0}-\\x{1f}\\x{7f}-\\x{9f}\\x{2028}\\x{2029}]+"));
    QString shown = text.left(kLongestExcerpt + 1);
    if (shown.size() > kLongestExcerpt) {
        shown.truncate(kLongestExcerpt - (shown[kLongestExcerpt - 1].isHighSurrogate() ? 1 : 0));
        shown += u'\u2026';
    }
    return u'"' + shown.replace(controls, QStringLiteral(" ")) + u'"';
}

EPointsFormatError::EPointsFormatError(const QString& problem) : Error(problem.toStdString()) {}

EPointsFormatError::EPointsFormatError(const QString& where, const QString& problem)
    : EPointsFormatError(where + QStringLiteral(": ") + problem)
{
}

EPointsFormatError EPointsFormatError::atLine(qint64 line, const QString& problem)
{
    return EPointsFormatError(QStringLiteral("line %1").arg(line), problem);
}

EPointsFormatError EPointsFormatError::atPoint(const PointOfInterest& point, const QString& problem)
{
    return EPointsFormatError(
        QStringLiteral("point %1 %2").arg(point.id).arg(quotedExcerpt(point.name)), problem);
}

EPointsFileError::EPointsFileError(const QString& message) : Error(message.toStdString()) {}
