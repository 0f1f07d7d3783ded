#include "points_file.h"

#include "csv_file.h"
#include "errors.h"
#include "geojson_file.h"
#include "gpx_file.h"
#include "number_text.h"
#include "points_text_file.h"

#include <QBuffer>
#include <QFileInfo>
#include <QSaveFile>

#include <array>

namespace {

// A points file is small; a bigger one is refused before it is read.
constexpr qint64 kMaxFileBytes = 64 * 1024 * 1024;

struct FormatEntry {
    PointsFileFormat format;
    QString name;
    QStringList extensions;
    QByteArray (*write)(const PointTable&);
    PointList (*read)(QIODevice&, PointList);
};

// In the order of PointsFileFormat.
const std::array<FormatEntry, 4> kFormats{{
    {PointsFileFormat::PointsText,
     "Points text",
     {"txt"},
     writePointsTextFile,
     [](QIODevice& input, PointList) { return readPointsTextFile(input); }},
    {PointsFileFormat::Gpx, "GPX", {"gpx"}, writeGpx, readGpx},
    {PointsFileFormat::GeoJson, "GeoJSON", {"geojson", "json"}, writeGeoJson, readGeoJson},
    {PointsFileFormat::Csv,
     "CSV",
     {"csv"},
     writeCsv,
     [](QIODevice& input, PointList) { return readCsv(input); }},
}};

const FormatEntry& entryOf(PointsFileFormat format)
{
    return kFormats.at(static_cast<size_t>(format));
}

QStringList withPrefix(const QString& prefix, const QStringList& extensions)
{
    QStringList out;
    for (const QString& extension : extensions)
        out << prefix + extension;
    return out;
}

PointsFileFormat formatOrThrow(const QString& path, const QString& action)
{
    if (const auto format = pointsFileFormatOf(path))
        return *format;
    QStringList extensions;
    for (const FormatEntry& entry : kFormats)
        extensions << withPrefix(QStringLiteral("."), entry.extensions);
    throw PointsFileError(QStringLiteral("Cannot %1 %2: the name must end in %3 or %4")
                              .arg(action, quotedPath(path),
                                   extensions.mid(0, extensions.size() - 1).join(", "),
                                   extensions.last()));
}

// The number text rounds to 15 digits, so the largest floats come out as a text beyond
// the float range; refuse them rather than write a file that cannot be opened again.
void checkReadsBack(const PointOfInterest& p)
{
    for (const auto& [label, value] :
         {std::pair{"latitude", p.lat}, std::pair{"longitude", p.lon}}) {
        const std::string text = formatDecimal(value);
        try {
            parseDecimal(text, 0);
        } catch (const OverflowError&) {
            throw PointsFormatError::atPoint(
                p, QStringLiteral("its %1 %2 lies beyond the number range")
                       .arg(QLatin1String(label), QString::fromStdString(text)));
        }
    }
}

} // namespace

std::optional<PointsFileFormat> pointsFileFormatOf(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    for (const FormatEntry& entry : kFormats)
        if (entry.extensions.contains(suffix))
            return entry.format;
    return std::nullopt;
}

QStringList pointsFileNameFilters()
{
    QStringList all;
    QStringList filters;
    for (const FormatEntry& entry : kFormats) {
        const QStringList patterns = withPrefix(QStringLiteral("*."), entry.extensions);
        all << patterns;
        filters << QStringLiteral("%1 (%2)").arg(entry.name, patterns.join(u' '));
    }
    filters.prepend(QStringLiteral("Points files (%1)").arg(all.join(u' ')));
    return filters;
}

QByteArray writePoints(PointsFileFormat format, const PointTable& table)
{
    for (int i = 1; i <= PointTable::kSlots; ++i)
        if (table.inUse(i))
            checkReadsBack(table.slot(i));
    return entryOf(format).write(table);
}

PointList readPoints(PointsFileFormat format, const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return entryOf(format).read(buffer, PointList());
}

QString PointsFileOpened::summary() const
{
    QString line = counted(added, QStringLiteral("point"), QStringLiteral("points")) +
                   QStringLiteral(" added");
    if (skipped > 0)
        line +=
            QStringLiteral(", %1 skipped: the table holds %2").arg(skipped).arg(PointTable::kSlots);
    if (!ignored.isEmpty())
        line += QStringLiteral("; ") + listed(ignored) + QStringLiteral(" ignored");
    return line;
}

PointList readPointsFile(const QString& path, const PointsFileInput::Progress& progress,
                         PointPlaces wanted)
{
    const PointsFileFormat format = formatOrThrow(path, QStringLiteral("open"));
    PointsFileInput input(path, kMaxFileBytes, progress);
    PointList list;
    try {
        list = entryOf(format).read(input, PointList(std::move(wanted)));
    } catch (const PointsFormatError& malformed) {
        // A reading cut short reads as malformed; what cut it short is the news.
        input.throwIfStopped();
        throw PointsFileError(QStringLiteral("Cannot read %1: %2")
                                  .arg(quotedPath(path), QString::fromUtf8(malformed.what())));
    }
    input.throwIfStopped();
    list.stamp = input.stamp();
    return list;
}

PointsFileOpened addPointsRead(const PointList& list, PointTable& table)
{
    PointsFileOpened opened;
    for (const PointOfInterest& p : list.points) {
        if (table.addPointRecord(p))
            ++opened.added;
        else
            ++opened.skipped;
    }
    opened.skipped += static_cast<int>(list.notKept);
    opened.ignored = list.ignored;
    return opened;
}

QString pointsFormatName(PointsFileFormat format)
{
    return entryOf(format).name;
}

void savePointsFile(const QString& path, const PointTable& table)
{
    const PointsFileFormat format = formatOrThrow(path, QStringLiteral("save"));
    QByteArray bytes;
    try {
        bytes = writePoints(format, table);
    } catch (const PointsFormatError& unfit) {
        throw PointsFileError(
            QStringLiteral("Cannot save %1 as %2: %3")
                .arg(quotedPath(path), entryOf(format).name, QString::fromUtf8(unfit.what())));
    }
    QSaveFile file(path);
    // commit() does not see a failed write of what its buffer still holds (a full disk):
    // flushed first, the failure shows, and the old file stays.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush() ||
        !file.commit())
        throw PointsFileError(
            QStringLiteral("Cannot save %1: %2").arg(quotedPath(path), file.errorString()));
}
