/*
 * Generates point files of roughly a requested size in several formats. A layout supplies the
 * head, the repeated unit and the tail; writeBigPointsFile works out how many units fit between
 * head and tail, and writeRepeated streams them in blocks so that memory use does not grow with
 * the file. The result is the number of points in the file, or -1 when opening or writing fails.
 */
#include "big_points_files.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>

namespace {

constexpr qint64 kBlockBytes = 1024 * 1024;

const QByteArray kGpxHead = "<?xml version=\"1.0\"?>\n"
                            "<gpx version=\"1.1\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n";

// A file made of a head, a unit repeated, and a tail; `separator` goes between units.
struct Layout {
    QByteArray head;
    QByteArray unit;
    QByteArray tail;
    QByteArray separator;
};

Layout layoutOf(BigPointsShape shape)
{
    switch (shape) {
    // The unit is only an opening tag; the matching closing tags are written separately, ahead of
    // this tail.
    case BigPointsShape::NestedGpx:
        // One waypoint, then elements opened inside each other; they close in the tail.
        return {kGpxHead + "<wpt lat=\"1\" lon=\"2\"/>\n<extensions>",
                "<a>",
                "</extensions></gpx>\n",
                {}};
    case BigPointsShape::GpxWaypoints:
        return {kGpxHead, "<wpt lat=\"47.5\" lon=\"19.25\"><name>w</name></wpt>\n", "</gpx>\n", {}};
    case BigPointsShape::PointsTextLines:
        return {"Name;Lat;Long;Memo\r\n", "p;47.5;19.25;\r\n", {}, {}};
    case BigPointsShape::CsvRows:
        return {"name,lat,lon,memo\r\n", "p,47.5,19.25,\r\n", {}, {}};
    case BigPointsShape::GeoJsonFeatures:
        return {
            "{\"type\":\"FeatureCollection\",\"features\":[",
            "{\"type\":\"Feature\",\"geometry\":{\"type\":\"Point\",\"coordinates\":[19.25,47.5]},"
            "\"properties\":{\"name\":\"p\"}}",
            "]}\n", ","};
    }
    return {};
}

bool writeRepeated(QFile& file, const QByteArray& unit, qint64 count)
{
    // For the 3-byte "<a>" this is 1048576 / 3 = 349525 units; a unit larger than a block still
    // gets one.
    const qint64 perBlock = std::max<qint64>(1, kBlockBytes / unit.size());
    const QByteArray block = unit.repeated(std::min(perBlock, count));
    for (qint64 left = count; left > 0; left -= perBlock) {
        // The last round writes just the remainder, after which `left` drops to zero or below and
        // ends the loop.
        const QByteArray part = left >= perBlock ? block : unit.repeated(left);
        if (file.write(part) != part.size())
            return false;
    }
    return true;
}

} // namespace

QString bigPointsExtension(BigPointsShape shape)
{
    switch (shape) {
    case BigPointsShape::NestedGpx:
    case BigPointsShape::GpxWaypoints:
        return QStringLiteral(".gpx");
    case BigPointsShape::PointsTextLines:
        return QStringLiteral(".txt");
    case BigPointsShape::CsvRows:
        return QStringLiteral(".csv");
    case BigPointsShape::GeoJsonFeatures:
        return QStringLiteral(".geojson");
    }
    return {};
}

qint64 writeBigPointsFile(const QString& path, BigPointsShape shape, qint64 bytes)
{
    const Layout layout = layoutOf(shape);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(layout.head) != layout.head.size())
        return -1;
    const bool nested = shape == BigPointsShape::NestedGpx;
    // Nested elements close again, so each costs its opening and its closing tag.
    const qint64 unitBytes =
        layout.unit.size() + layout.separator.size() + (nested ? layout.unit.size() + 1 : 0);
    // Rounding down keeps the file within `bytes`, unless that is too small for even one unit. A
    // nesting level costs 3 + 4 = 7 bytes, so 700 bytes of room give 100 levels.
    const qint64 units =
        std::max<qint64>(1, (bytes - layout.head.size() - layout.tail.size()) / unitBytes);
    // With a separator, the first unit goes out alone and the others carry the separator in front,
    // so none trails before the tail. For a single unit the repeat count is 0 and nothing more is
    // written.
    const bool written = nested ? writeRepeated(file, layout.unit, units) &&
                                      writeRepeated(file, QByteArray("</a>"), units)
                         : layout.separator.isEmpty()
                             ? writeRepeated(file, layout.unit, units)
                             : file.write(layout.unit) == layout.unit.size() &&
                                   writeRepeated(file, layout.separator + layout.unit, units - 1);
    // A failure returns without removing the partly written file.
    if (!written || file.write(layout.tail) != layout.tail.size())
        return -1;
    // The nested file holds its one waypoint.
    return nested ? 1 : units;
}
