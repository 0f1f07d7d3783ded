#pragma once

#include "point_table.h"

#include <QString>
#include <QStringList>

#include <vector>

// What a format reader found in a file: its points in file order, ids not yet given, and
// what it left out, in the words of the open summary ("2 tracks"). A table takes no more
// points than it has slots, so only that many are kept; the rest are only counted, and a
// file of a million points costs no more memory than one of twenty.
struct PointList {
    static constexpr qsizetype kKept = PointTable::kSlots;

    // The first kKept points of the file.
    std::vector<PointOfInterest> points;
    // Points read after those.
    qsizetype notKept = 0;
    QStringList ignored;

    // False once kKept points are kept: the next point is only counted, so a reader need
    // not build its texts.
    bool keepsNext() const { return points.size() < static_cast<size_t>(kKept); }
    // The texts take CR LF line breaks, as the table keeps them, whatever the file used.
    void add(const QString& name, const QString& memo, double lat, double lon);
    // Notes count things of one kind; nothing when count is 0.
    void ignore(qsizetype count, const QString& one, const QString& many);
};

// One memo from a point's comment and description, as GPX and converters from it keep
// both: the comment first, then the description on a line of its own when it differs.
QString memoOf(const QString& comment, const QString& description);

// A coordinate written in the number text; PointsFormatError at line, naming the value as
// label, when it is not a number or lies beyond the float range.
double readCoordinate(const QString& text, qint64 line, const QString& label);
