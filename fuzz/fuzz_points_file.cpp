// Any bytes read as a points file of one format (chosen when building) never crash:
// the reader either returns points or refuses with the format's error. What it read,
// written and read again is the same table: texts exactly, coordinates to the 15
// digits written; from then on the bytes and the floats stay as they are.

#include "number_text.h"
#include "point_table.h"
#include "points_file.h"
#include "writable_range.h"

#include <QByteArray>
#include <QString>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr PointsFileFormat kFormat = PointsFileFormat::POINTS_FILE_FORMAT;

[[noreturn]] void fail(const char* what, const QByteArray& bytes)
{
    std::fprintf(stderr, "%s; file:\n%s\n", what, bytes.constData());
    std::abort();
}

PointTable tableOf(const PointList& list)
{
    PointTable table;
    for (const PointOfInterest& p : list.points)
        if (!table.addPointRecord(p))
            break;
    return table;
}

bool sameTable(const PointTable& a, const PointTable& b, bool exactCoordinates)
{
    for (int i = 1; i <= PointTable::kSlots; ++i) {
        if (a.inUse(i) != b.inUse(i))
            return false;
        if (!a.inUse(i))
            continue;
        const PointOfInterest& p = a.slot(i);
        const PointOfInterest& q = b.slot(i);
        if (p.name != q.name || p.memo != q.memo)
            return false;
        if (exactCoordinates ? p.lat != q.lat || p.lon != q.lon
                             : formatDecimal(p.lat) != formatDecimal(q.lat) ||
                                   formatDecimal(p.lon) != formatDecimal(q.lon))
            return false;
    }
    return true;
}

// A file this program wrote must always read back, and hold nothing to ignore.
PointTable readWritten(const QByteArray& bytes)
{
    PointList list;
    try {
        list = readPoints(kFormat, bytes);
    } catch (const PointsFormatError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        fail("a written file does not read back", bytes);
    }
    if (!list.ignored.isEmpty())
        fail("a written file holds something ignored", bytes);
    return tableOf(list);
}

QByteArray write(const PointTable& table, const QByteArray& input)
{
    try {
        return writePoints(kFormat, table);
    } catch (const PointsFormatError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        fail("points read from a file cannot be written", input);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    PointTable first;
    try {
        first = tableOf(readPoints(kFormat, input));
    } catch (const PointsFormatError&) {
        return 0;
    }
    if (!withinWritableRange(first))
        return 0;
    const QByteArray firstBytes = write(first, input);
    const PointTable second = readWritten(firstBytes);
    if (!sameTable(first, second, false))
        fail("the table changes when written and read", input);
    const QByteArray secondBytes = write(second, input);
    if (secondBytes != firstBytes)
        fail("a second write differs from the first", input);
    if (!sameTable(second, readWritten(secondBytes), true))
        fail("the table changes on a repeated round trip", input);
    return 0;
}
