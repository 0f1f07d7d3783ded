#pragma once

#include "errors.h"
#include "point_table.h"

#include <QString>

// Content a points format does not allow, or a point it cannot hold, found by a reader or
// writer that does not know the file's name; what() reads "where: problem".
class PointsFormatError : public Error {
public:
    explicit PointsFormatError(const QString& problem);
    PointsFormatError(const QString& where, const QString& problem);

    static PointsFormatError atLine(qint64 line, const QString& problem);
    // Names the point by its id and name, as the point panel shows them.
    static PointsFormatError atPoint(const PointOfInterest& point, const QString& problem);
};

// Text from a file or the table, quoted for a one-line message: line breaks and other
// control characters as one blank, and cut short when long.
QString quotedExcerpt(const QString& text);

// A file's path as messages name it: whole, in quotes.
QString quotedPath(const QString& path);

// A points file that cannot be opened, read, understood or written; what() names the file.
class PointsFileError : public Error {
public:
    explicit PointsFileError(const QString& message);
};
