#pragma once

#include "point_table.h"

#include <QString>
#include <QStringList>

#include <vector>

// What a format reader found in a file: every point in file order, ids not yet given,
// and what it left out, in the words of the open summary ("2 tracks").
struct PointList {
    std::vector<PointOfInterest> points;
    QStringList ignored;

    // The texts take CR LF line breaks, as the table keeps them, whatever the file used.
    void add(const QString& name, const QString& memo, double lat, double lon);
    // Notes count things of one kind; nothing when count is 0.
    void ignore(qsizetype count, const QString& one, const QString& many);
};

// A coordinate written in the number text; PointsFormatError at line, naming the value as
// label, when it is not a number or lies beyond the float range.
double readCoordinate(const QString& text, qint64 line, const QString& label);
