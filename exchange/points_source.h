#pragma once

#include "point_table.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

// Saving back into the GPX or GeoJSON file the points came from: the file is copied as it
// is, and only the bytes of what the table changed are replaced.

// A file as it stood on disk; a file with another stamp is no longer the one read.
struct FileStamp {
    qint64 size = -1;
    qint64 modifiedNs = 0;
    quint64 device = 0;
    quint64 inode = 0;

    bool operator==(const FileStamp&) const = default;
    // size -1 for a file that cannot be looked at.
    static FileStamp of(const QString& path);
    static FileStamp of(int fd);
};

// The bytes [begin, end) of a file replaced by bytes; begin == end inserts.
struct Splice {
    qint64 begin = 0;
    qint64 end = 0;
    QByteArray bytes;
};

// What has become of one point the table took from the file.
struct KeptPoint {
    enum class State { AsRead, NewTexts, Deleted };
    State state = State::AsRead;
    QString name;
    QString memo;
};

// Where the points a reader kept stand in their file, in the order they were kept, and how
// to change them there; made by the GPX and GeoJSON readers.
class PointsSource {
public:
    virtual ~PointsSource() = default;

    // The splices that change the kept points as told (one entry per kept point) and add
    // the new points after the file's own, in ascending order; nullopt when this file's
    // shape cannot take the change, and the file is then written anew.
    virtual std::optional<std::vector<Splice>>
    splices(const std::vector<KeptPoint>& kept,
            const std::vector<PointOfInterest>& added) const = 0;
};

// Copies the file at path to itself with the splices made, streamed, replacing it only
// once all is written and flushed. PointsFileError naming the file when the file is no
// longer the one stamped or a read or write fails; the file is then as it was.
void spliceFile(const QString& path, const FileStamp& stamp, const std::vector<Splice>& splices);
