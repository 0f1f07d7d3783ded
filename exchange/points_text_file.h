#pragma once

#include "point_list.h"
#include "point_table.h"

#include <QByteArray>
#include <QIODevice>

// The points text as a file: UTF-8, the header line first.

// Byte for byte what Export writes.
QByteArray writePointsTextFile(const PointTable& table);

// Every line after the header read as Import reads it; lines that do not read are
// counted as ignored, blank ones not at all. PointsFormatError for text that is not
// UTF-8, a first line other than the header, or a coordinate beyond the float range.
PointList readPointsTextFile(QIODevice& input);
