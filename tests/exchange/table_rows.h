#pragma once

#include "point_table.h"

#include <QStringList>

// The points in use, one "id|name|lat|long|memo" row each, so a failed comparison shows
// which point and field differ.
QStringList tableRows(const PointTable& table);
