#pragma once

#include "point_list.h"
#include "point_table.h"
#include "points_file_errors.h"
#include "points_file_input.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The point table as a file, in one of four formats chosen by the file name's extension.

enum class PointsFileFormat { PointsText, Gpx, GeoJson, Csv };

// By extension, in any case: .txt, .gpx, .geojson or .json, .csv; nullopt for any other.
std::optional<PointsFileFormat> pointsFileFormatOf(const QString& path);

// For the file dialogs: every points file first, then one filter per format.
QStringList pointsFileNameFilters();

// The table in the format's form. PointsFormatError for a point the format cannot hold,
// and for a coordinate whose number text would not read back (beyond the float range).
QByteArray writePoints(PointsFileFormat format, const PointTable& table);
// PointsFormatError for content the format does not allow.
PointList readPoints(PointsFileFormat format, const QByteArray& bytes);

// Reads and checks the whole file, on any thread; the table is not touched. Only a regular
// file is read, and never waited for. PointsFileError naming the file (and, for malformed
// content, the line or offset and what is wrong); ReadingCancelled when progress stopped it.
// The points kept are the first the table takes, or those at the wanted places.
PointList readPointsFile(const QString& path, const PointsFileInput::Progress& progress = {},
                         PointPlaces wanted = std::nullopt);

// What opening a file did to the table.
struct PointsFileOpened {
    int added = 0;
    // Read from the file, but the table was full.
    int skipped = 0;
    // What the file held besides points, as the reader counted it ("2 tracks").
    QStringList ignored;

    // One line for the user, e.g. "12 points added, 3 skipped: the table holds 20".
    QString summary() const;
};

// Adds the points a file held as Import does: first free slots, the rest skipped once the
// table is full, nothing removed.
PointsFileOpened addPointsRead(const PointList& list, PointTable& table);

// Writes the table in the format the extension names; the file is replaced only once
// everything is written. PointsFileError naming the file.
void savePointsFile(const QString& path, const PointTable& table);

// The name of a format, as the dialogs show it ("GPX").
QString pointsFormatName(PointsFileFormat format);
