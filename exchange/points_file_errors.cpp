#include "points_file_errors.h"

#include <QDir>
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

QString quotedPath(const QString& path)
{
    return u'"' + QDir::toNativeSeparators(path) + u'"';
}

PointsFormatError::PointsFormatError(const QString& problem) : Error(problem.toStdString()) {}

PointsFormatError::PointsFormatError(const QString& where, const QString& problem)
    : PointsFormatError(where + QStringLiteral(": ") + problem)
{
}

PointsFormatError PointsFormatError::atLine(qint64 line, const QString& problem)
{
    return PointsFormatError(QStringLiteral("line %1").arg(line), problem);
}

PointsFormatError PointsFormatError::atPoint(const PointOfInterest& point, const QString& problem)
{
    return PointsFormatError(
        QStringLiteral("point %1 %2").arg(point.id).arg(quotedExcerpt(point.name)), problem);
}

PointsFileError::PointsFileError(const QString& message) : Error(message.toStdString()) {}
