#pragma once

#include "point_list.h"
#include "point_table.h"

#include <QByteArray>
#include <QIODevice>

// GeoJSON (RFC 7946): a FeatureCollection of Point features, longitude first, with the
// properties "name" and "memo".

// The used slots in order, each coordinate the float nearest its 15-digit number text;
// PointsFormatError for a point outside the earth's ranges.
QByteArray writeGeoJson(const PointTable& table);

// The Point features of a FeatureCollection (or of a lone Feature); the memo comes from
// "memo", else from "description". Features of other geometries or none are counted as
// ignored. PointsFormatError for JSON that does not parse (at its line and offset) and
// for a feature that breaks the format (naming the feature by its place in the list).
PointList readGeoJson(QIODevice& input);
