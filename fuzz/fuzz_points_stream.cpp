// Any text imports without crashing, and once the table has been through one export
// and import, further round trips change neither the text nor the table.

#include "errors.h"
#include "point_table.h"
#include "points_stream.h"
#include "writable_range.h"

#include <QString>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fail(const char* what, const QString& text)
{
    std::fprintf(stderr, "%s; text:\n%s\n", what, text.toUtf8().constData());
    std::abort();
}

bool sameTable(const PointTable& a, const PointTable& b)
{
    for (int i = 1; i <= PointTable::kSlots; ++i) {
        if (a.inUse(i) != b.inUse(i))
            return false;
        if (!a.inUse(i))
            continue;
        const PointOfInterest& p = a.slot(i);
        const PointOfInterest& q = b.slot(i);
        if (p.id != q.id || p.name != q.name || p.lat != q.lat || p.lon != q.lon ||
            p.memo != q.memo)
            return false;
    }
    return true;
}

// An export of a table read from the user's text must always read back.
PointTable importExport(const QString& text)
{
    PointTable table;
    try {
        importPoints(text, table);
    } catch (const OverflowError&) {
        fail("exported text raises overflow on import", text);
    }
    return table;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString input =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    PointTable first;
    try {
        importPoints(input, first);
    } catch (const OverflowError&) {
        // The points of the lines before the overflowing one stay: they still round-trip.
    }
    if (!withinWritableRange(first))
        return 0;
    const QString firstText = exportPoints(first);
    const PointTable second = importExport(firstText);
    const QString secondText = exportPoints(second);
    const PointTable third = importExport(secondText);
    const QString thirdText = exportPoints(third);
    if (thirdText != secondText)
        fail("second export differs from the third", secondText);
    if (!sameTable(second, third))
        fail("table changes on a repeated round trip", secondText);
    return 0;
}
