#pragma once

#include <QString>

// Points files as large as a test or benchmark wants, in the shapes that cost a reader the
// most: deep nesting, and millions of points in each format.
enum class BigPointsShape { NestedGpx, GpxWaypoints, PointsTextLines, CsvRows, GeoJsonFeatures };

// The extension of the shape's format, ".gpx" and so on.
QString bigPointsExtension(BigPointsShape shape);

// Writes a file of about `bytes` bytes in a few large writes, so the writer itself stays
// small. How many points it holds; -1 when it could not be written.
qint64 writeBigPointsFile(const QString& path, BigPointsShape shape, qint64 bytes);
