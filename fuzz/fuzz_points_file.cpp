// Any bytes read as a points file of one format (chosen when building) never crash:
// the reader either returns points or refuses with the format's error. Handed over a few
// bytes a read, the bytes read the same as in one piece; a GeoJSON file is refused exactly
// where and as QJsonDocument refuses it. What it read, written and read again is the same
// table: texts exactly, coordinates to the 15 digits written (GPX's meridian 180 as -180);
// from then on the bytes and the floats stay as they are.

#include "csv_file.h"
#include "geojson_file.h"
#include "number_text.h"
#include "point_table.h"
#include "points_file.h"
#include "points_text_file.h"
#include "trickling_device.h"
#include "writable_range.h"

#include <QByteArray>
#include <QIODevice>
#include <QJsonDocument>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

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

// A longitude's 15 digits as written: GPX writes the meridian 180 as -180.
std::string writtenLongitude(double lon)
{
    const std::string text = formatDecimal(lon);
    return kFormat == PointsFileFormat::Gpx && text == "180" ? "-180" : text;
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
                                   writtenLongitude(p.lon) != formatDecimal(q.lon))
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

// The points read, or the fault, as one text to compare.
template <typename Read>
QByteArray outcome(Read read)
{
    try {
        const PointList list = read();
        QByteArray text = QByteArray::number(list.notKept) + list.ignored.join(u',').toUtf8();
        for (const PointOfInterest& p : list.points)
            text += '|' + p.name.toUtf8() + ';' + QByteArray::fromStdString(formatDecimal(p.lat)) +
                    ';' + QByteArray::fromStdString(formatDecimal(p.lon)) + ';' + p.memo.toUtf8();
        return text;
    } catch (const PointsFormatError& e) {
        return e.what();
    }
}

// The XML reader takes its encoding from its first read, so GPX is left out.
void checkReadInPieces(const QByteArray& input, const QByteArray& whole)
{
    TricklingDevice device(input);
    const QByteArray pieces = outcome([&device] {
        switch (kFormat) {
        case PointsFileFormat::PointsText:
            return readPointsTextFile(device);
        case PointsFileFormat::Csv:
            return readCsv(device);
        default:
            return readGeoJson(device);
        }
    });
    if (pieces != whole)
        fail("read a few bytes at a time, the file reads otherwise", input);
}

// The offset within the document: Qt names one past its end for a string left open.
void checkRefusedAsQtRefuses(const QByteArray& input, const QByteArray& whole)
{
    QJsonParseError parse;
    QJsonDocument::fromJson(input, &parse);
    const bool syntax = whole.startsWith("line ");
    if (parse.error == QJsonParseError::NoError) {
        if (syntax)
            fail("JSON that QJsonDocument takes is refused as malformed", input);
        return;
    }
    const qsizetype offset = std::min<qsizetype>(parse.offset, input.size());
    const QByteArray expected = QStringLiteral("line %1, offset %2: %3")
                                    .arg(input.left(offset).count('\n') + 1)
                                    .arg(offset)
                                    .arg(parse.errorString())
                                    .toUtf8();
    if (whole != expected) {
        std::fprintf(stderr, "expected %s\ngot      %s\n", expected.constData(), whole.constData());
        fail("malformed JSON is refused otherwise than QJsonDocument refuses it", input);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QByteArray whole = outcome([&input] { return readPoints(kFormat, input); });
    if (kFormat != PointsFileFormat::Gpx)
        checkReadInPieces(input, whole);
    if (kFormat == PointsFileFormat::GeoJson)
        checkRefusedAsQtRefuses(input, whole);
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
