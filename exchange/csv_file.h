#pragma once

#include "point_list.h"
#include "point_table.h"

#include <QByteArray>
#include <QIODevice>

// Comma-separated values (RFC 4180) for spreadsheets: UTF-8, the header name,lat,lon,memo,
// CR LF after every record, fields quoted where they hold a comma, a quote or a line break.

// The used slots in order, coordinates in the number text.
QByteArray writeCsv(const PointTable& table);

// The header names the columns in any order and case; lat and lon are needed, name and
// memo may be missing, other columns are counted as ignored. Blank lines are passed over.
// PointsFormatError, at its line, for text that is not UTF-8, a header without the
// coordinates, a record with another number of fields, a quoted field left open or
// followed by other text, or a coordinate that is not a number.
PointList readCsv(QIODevice& input);
