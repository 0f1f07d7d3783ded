#pragma once

#include <QString>

// Where GPX and GeoJSON can put a point: latitude -90 ... 90, longitude -180 ... 180
// (both ends included, as readers of either format accept them).
// The problem in words, or the empty text when the point lies inside.
QString geographicRangeProblem(double lat, double lon);
