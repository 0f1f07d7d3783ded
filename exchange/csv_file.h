#pragma once

#include "point_list.h"
#include "point_table.h"

#include <QByteArray>
#include <QIODevice>

// Comma-separated values (RFC 4180) for spreadsheets: UTF-8, the header
// name,lat,lon,description, CR LF after every record, fields quoted where they hold a
// comma, a quote or a line break.

// The used slots in order, coordinates in the number text written out without exponent.
QByteArray writeCsv(const PointTable& table);

// The header names the columns in any order and case, under the names other programs
// write too (latitude, lng, x, title, desc...); the latitude and longitude are needed, the
// name and memo may be missing, other columns are counted as ignored. The fields are
// separated by a comma, semicolon, tab or "|", whichever gives the header both
// coordinates; without the comma, "47,5" is a coordinate too. Blank lines are passed over.
// PointsFormatError, at its line, for text that is not UTF-8, a header without the
// coordinates or naming the one it reads twice, a record with another number of fields, a
// quoted field left open or followed by other text, or a coordinate that is not a number.
PointList readCsv(QIODevice& input);
