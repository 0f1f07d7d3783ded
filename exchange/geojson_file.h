#pragma once

#include "point_list.h"
#include "point_table.h"

#include <QByteArray>
#include <QIODevice>

// GeoJSON (RFC 7946): a FeatureCollection of Point features, longitude first, with the
// properties "name" and "description".

// The used slots in order, each coordinate the float nearest its 15-digit number text;
// PointsFormatError for a point outside the earth's ranges.
QByteArray writeGeoJson(const PointTable& table);

// The Point features of a FeatureCollection or a lone Feature, a bare Point, or the
// positions of a bare MultiPoint. The name comes from "name", else "title"; the memo from
// "memo", else from "cmt" and "description" or "desc" (memoOf); keys in any case. Features
// of other geometries or none, and a bare geometry of another type, are counted as
// ignored. PointsFormatError for JSON that does not parse (at its line and offset) and for
// a feature or position that breaks the format (naming it by its place in the list).
// The points kept are those list wants; for a FeatureCollection or a lone Feature the list
// also tells where they stand (its source), to write them back.
PointList readGeoJson(QIODevice& input, PointList list = {});
