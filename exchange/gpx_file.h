#pragma once

#include "point_list.h"
#include "point_table.h"

#include <QByteArray>
#include <QIODevice>

// GPX 1.1 waypoints: <wpt lat lon> with <name>, and the memo in <desc>.

// The used slots in order, coordinates with the number text's 15 digits written out
// without exponent, longitude 180 as -180; PointsFormatError for a point outside the
// earth's ranges or a text holding a character XML cannot carry.
QByteArray writeGpx(const PointTable& table);

// The waypoints of a GPX document (1.1, 1.0 or without namespace), the memo from <cmt>
// and <desc> (memoOf); tracks and routes are counted as ignored, anything else is passed
// over. PointsFormatError, at its
// line, for XML that is not well-formed, another root element, a waypoint without
// readable coordinates inside the earth's ranges, or elements nested deeper than a
// GPX file ever needs.
// The points kept are those list wants; the list also tells where they stand in a UTF-8 or
// Latin-1 file (its source), to write them back.
PointList readGpx(QIODevice& input, PointList list = {});
