#pragma once

#include "point_table.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

// The value an unreadable coordinate takes during import.
inline constexpr int32_t kNotANumber = 2147483647;
inline constexpr char kPointsStreamHeader[] = "Name;Lat;Long;Memo";

// Removes and returns the text of s up to its first ";" (the ";" is removed too);
// without a ";" returns the empty text and leaves s unchanged.
QString nextField(QString& s);

// The line Export writes for p: fields joined with ";" (any ";" inside the name or memo
// becomes ","), then escaped; p.id is not written.
QString pointsLine(const PointOfInterest& p);

// The ids of the points whose text pointsLine changes: a ";" in the name or memo becomes ",".
QList<int32_t> pointsChangedByText(const PointTable& table);

// The header line, then pointsLine of each used slot; lines joined with CR LF, no line
// break after the last one.
QString exportPoints(const PointTable& table);

// The lines of a points text: they break at CR LF, lone LF or lone CR.
QStringList pointsStreamLines(const QString& text);

// The point one line holds, read as Import reads it, id not given; nullopt when a
// coordinate does not read (so for the header). OverflowError for a coordinate beyond the
// float range.
std::optional<PointOfInterest> readPointsLine(const QString& line);

// Adds the points of every readable line (the header included, which never reads)
// to the table. A coordinate beyond the float range raises OverflowError, keeping the
// points of earlier lines.
void importPoints(const QString& text, PointTable& table);
