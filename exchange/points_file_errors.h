#pragma once

#include "errors.h"
#include "point_table.h"

#include <QString>

// Content a points format does not allow, or a point it cannot hold, found by a reader or
// writer that does not know the file's name; what() reads "where: problem".
class EPointsFormatError : public Error {
public:
    explicit EPointsFormatError(const QString& problem);
    EPointsFormatError(const QString& where, const QString& problem);

    static EPointsFormatError atLine(qint64 line, const QString& problem);
    // Names the point by its id and name, as the point panel shows them.
    static EPointsFormatError atPoint(const PointOfInterest& point, const QString& problem);
};

// Text from a file or the table, quoted for a one-line message: line breaks and other
// control characters as one blank, and cut short when long.
QString quotedExcerpt(const QString& text);

// A points file that cannot be opened, read, understood or written; what() names the file.
class EPointsFileError : public Error {
public:
    explicit EPointsFileError(const QString& message);
};
