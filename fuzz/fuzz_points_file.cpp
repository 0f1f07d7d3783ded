// Any bytes read as a points file of one format (chosen when building) never crash:
// the reader either returns points or refuses with the format's error. Handed over a few
// bytes a read, the bytes read the same as in one piece; a GeoJSON file is refused exactly
// where and as QJsonDocument refuses it. What it read, written and read again is the same
// table: texts exactly, coordinates to the 15 digits written (GPX's meridian 180 as -180);
// from then on the bytes and the floats stay as they are. A GPX or GeoJSON file saved back
// with a point renamed, one deleted and one added reads again with just those changes.

#include "csv_file.h"
#include "geojson_file.h"
#include "number_text.h"
#include "opened_points_file.h"
#include "point_table.h"
#include "points_file.h"
#include "points_text_file.h"
#include "trickling_device.h"
#include "writable_range.h"

#include <QByteArray>
#include <QIODevice>
#include <QJsonDocument>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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

// The file's first points as the table would show them.
std::vector<PointOfInterest> firstPoints(const QString& path, const QByteArray& input)
{
    try {
        return readPointsFile(path).points;
    } catch (const PointsFileError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        fail("a file saved back does not read", input);
    }
}

// Where the added point goes: a spot no point of an input is likely to share, since the
// table cannot tell a point added there from the one it replaces.
constexpr double kAddedLat = -12.3456789012345;
constexpr double kAddedLon = 98.7654321098765;

void checkSavedBack(const QByteArray& input)
{
    QTemporaryDir folder;
    const QString path =
        folder.filePath(kFormat == PointsFileFormat::Gpx ? QStringLiteral("back.gpx")
                                                         : QStringLiteral("back.geojson"));
    QFile file(path);
    if (!folder.isValid() || !file.open(QIODevice::WriteOnly) || file.write(input) != input.size())
        fail("cannot write a temporary file", input);
    file.close();
    PointList list;
    try {
        list = readPointsFile(path);
    } catch (const PointsFileError&) {
        return;
    }
    OpenedPointsFile opened(path, list);
    PointTable table;
    for (const PointOfInterest& p : list.points)
        table.addPointRecord(p);
    const QString renamed = QStringLiteral("saved <&> back");
    if (table.inUse(1))
        table.setPointText(1, renamed, table.slot(1).memo);
    table.clearPoint(2);
    table.addPoint(QStringLiteral("added"), QString(), kAddedLat, kAddedLon);
    if (!opened.keeps(table))
        return;
    try {
        opened.saveBack(table);
    } catch (const PointsFileError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        fail("a save back the file keeps fails", input);
    }
    const std::vector<PointOfInterest> back = firstPoints(path, input);
    std::vector<PointOfInterest> expected = list.points;
    if (!expected.empty())
        expected[0].name = renamed;
    if (expected.size() > 1)
        expected.erase(expected.begin() + 1);
    // The added point comes after all of the file's own.
    const qsizetype total = list.pointCount() - (list.points.size() > 1 ? 1 : 0) + 1;
    if (total <= PointList::kKept)
        expected.push_back(
            PointOfInterest{0, QStringLiteral("added"), kAddedLat, kAddedLon, QString()});
    const size_t compared = std::min(expected.size(), back.size());
    bool same = back.size() == std::min<size_t>(size_t(total), size_t(PointList::kKept));
    for (size_t i = 0; same && i < compared; ++i)
        same = back[i].name == expected[i].name && back[i].memo == expected[i].memo &&
               formatDecimal(back[i].lat) == formatDecimal(expected[i].lat) &&
               writtenLongitude(back[i].lon) == writtenLongitude(expected[i].lon);
    if (!same)
        fail("a file saved back holds other points than the table", input);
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
    if (kFormat == PointsFileFormat::Gpx || kFormat == PointsFileFormat::GeoJson)
        checkSavedBack(input);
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
