// Reading points files near the size limit in each costly shape, as the window does: in the
// background while an event loop runs. For each, the time, the peak resident growth and the
// event loop's longest stall, beside reading a file of twenty points in the same run. Then
// saving a change back into the big GPX and GeoJSON files, beside copying the file.
// Usage: bench_points_file [MIB]   (default 63, just under the 64 MiB limit)

#include "big_points_files.h"
#include "fault_probe.h"
#include "opened_points_file.h"
#include "points_file.h"
#include "points_file_reading.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr qint64 kMiB = 1024 * 1024;
constexpr qint64 kDefaultMiB = 63;
constexpr int kSmallReads = 50;

struct Reading {
    double ms = 0;
    double growthMiB = 0;
    qint64 stallMs = 0;
    QString outcome;
};

Reading readInBackground(const QString& path)
{
    ProcessProbe::resetPeakResident();
    const int64_t before = ProcessProbe::residentKiB();
    const EventLoopGapWatch gaps;
    QElapsedTimer clock;
    clock.start();
    PointsFileReading reading(path);
    QEventLoop loop;
    QObject::connect(&reading, &PointsFileReading::finished, &loop, &QEventLoop::quit);
    loop.exec();
    Reading result;
    result.ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    result.growthMiB = static_cast<double>(ProcessProbe::peakResidentKiB() - before) / 1024;
    result.stallMs = gaps.longestGap().count();
    try {
        const PointList list = reading.result();
        result.outcome =
            QStringLiteral("%1 points").arg(qsizetype(list.points.size()) + list.notKept);
    } catch (const std::exception& failure) {
        result.outcome = QString::fromUtf8(failure.what()).section(QStringLiteral(": "), 1);
    }
    return result;
}

// Renames the first point, deletes the second and adds one, then saves back.
Reading saveBack(const QString& path)
{
    const PointList list = readPointsFile(path);
    OpenedPointsFile opened(path, list);
    PointTable table;
    addPointsRead(list, table);
    table.setPointText(1, QStringLiteral("renamed"), QString());
    table.clearPoint(2);
    table.addPoint(QStringLiteral("new"), QString(), 1, 2);
    ProcessProbe::resetPeakResident();
    const int64_t before = ProcessProbe::residentKiB();
    QElapsedTimer clock;
    clock.start();
    Reading result;
    try {
        result.outcome = opened.keeps(table) ? QStringLiteral("kept") : QStringLiteral("not kept");
        opened.saveBack(table);
    } catch (const std::exception& failure) {
        result.outcome = QString::fromUtf8(failure.what());
    }
    result.ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    result.growthMiB = static_cast<double>(ProcessProbe::peakResidentKiB() - before) / 1024;
    return result;
}

double copyMs(const QString& path)
{
    const QString copy = path + QStringLiteral(".copy");
    QElapsedTimer clock;
    clock.start();
    QFile::copy(path, copy);
    const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    QFile::remove(copy);
    return ms;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const qint64 mib = argc > 1 ? std::atoll(argv[1]) : kDefaultMiB;
    QTemporaryDir folder;
    if (!folder.isValid() || mib <= 0) {
        std::fprintf(stderr,
                     "bench_points_file: no temporary folder, or a size that is no number\n");
        return 1;
    }

    const QString small = folder.filePath(QStringLiteral("small.gpx"));
    writeBigPointsFile(small, BigPointsShape::GpxWaypoints, 20 * 49 + 120);
    readInBackground(small);
    double smallMs = 0;
    for (int i = 0; i < kSmallReads; ++i)
        smallMs += readInBackground(small).ms / kSmallReads;
    std::printf("baseline: a GPX file of 20 waypoints reads in %.2f ms\n\n", smallMs);
    std::printf("%-20s %8s %10s %12s %14s %10s  %s\n", "shape", "MiB", "ms", "x baseline",
                "peak growth", "stall ms", "outcome");

    const std::pair<BigPointsShape, const char*> shapes[] = {
        {BigPointsShape::NestedGpx, "GPX nested elements"},
        {BigPointsShape::GpxWaypoints, "GPX waypoints"},
        {BigPointsShape::PointsTextLines, "points text lines"},
        {BigPointsShape::CsvRows, "CSV rows"},
        {BigPointsShape::GeoJsonFeatures, "GeoJSON features"},
    };
    std::vector<std::pair<const char*, QString>> saved;
    for (const auto& [shape, name] : shapes) {
        const QString path = folder.filePath(QStringLiteral("big") + bigPointsExtension(shape));
        if (writeBigPointsFile(path, shape, mib * kMiB) < 0) {
            std::fprintf(stderr, "bench_points_file: cannot write %s\n", qPrintable(path));
            return 1;
        }
        const Reading big = readInBackground(path);
        std::printf("%-20s %8lld %10.0f %12.0f %11.1f MiB %10lld  %s\n", name, mib, big.ms,
                    big.ms / smallMs, big.growthMiB, big.stallMs, qPrintable(big.outcome));
        if (shape == BigPointsShape::GpxWaypoints || shape == BigPointsShape::GeoJsonFeatures)
            saved.push_back({name, path});
        else
            QFile::remove(path);
    }

    std::printf("\n%-20s %8s %10s %12s %14s  %s\n", "saved back", "MiB", "ms", "x copy",
                "peak growth", "outcome");
    for (const auto& [name, path] : saved) {
        const double copy = copyMs(path);
        const Reading back = saveBack(path);
        std::printf("%-20s %8lld %10.0f %12.1f %11.1f MiB  %s\n", name, mib, back.ms,
                    back.ms / copy, back.growthMiB, qPrintable(back.outcome));
        QFile::remove(path);
    }
    return 0;
}
