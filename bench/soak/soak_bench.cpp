// Soak: many navigation queries through the real window; does anything pile up?
// Usage: bench_soak [QUERIES]   (default 1000)
//        bench_soak --stand-in    (serves the stand-in map service; used by the soak itself)

#include "fault_probe.h"
#include "main_window.h"
#include "service_process.h"
#include "service_address.h"
#include "stand_in_service.h"
#include "window_fixture.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr int kDefaultQueries = 1000;
constexpr int kWarmUpQueries = 30;
constexpr int kQueryBoundMs = 60'000;
constexpr int64_t kGrowthGoalKiB = 2 * 1024;
// Lets deferred deletions and late socket events settle before a reading.
constexpr int kSettleMs = 500;
// Loading the world map takes the bundled service a while.
constexpr auto kServiceStartBound = 120s;
constexpr char kStandInOption[] = "--stand-in";

// One navigation gesture; click, zoom in, zoom out in turn keep the view where it was.
void Gesture(MainWindow& form, int index)
{
    QWidget* area = form.mapOverlay;
    switch (index % 3) {
    case 0: {
        // Re-centre a little off the middle, back and forth.
        const int sign = (index / 3) % 2 == 0 ? 1 : -1;
        const QPoint spot(200 + sign * 15, 150 + sign * 10);
        Press(area, Qt::LeftButton, spot);
        Release(area, Qt::LeftButton, spot);
        break;
    }
    case 1:
        Press(area, Qt::LeftButton, {100, 75});
        MoveHolding(area, Qt::LeftButton, {300, 225});
        Release(area, Qt::LeftButton, {300, 225});
        break;
    default:
        Press(area, Qt::LeftButton, {300, 225});
        MoveHolding(area, Qt::LeftButton, {100, 75});
        Release(area, Qt::LeftButton, {100, 75});
        break;
    }
}

bool WaitIdle(const MainWindow& form)
{
    return QTest::qWaitFor([&form] { return !form.queryBusy; }, kQueryBoundMs);
}

struct Reading {
    int64_t residentKiB;
    int descriptors;
    int sockets;
};

Reading Read()
{
    QTest::qWait(kSettleMs);
    // Qt's idle pooled threads (each with a descriptor) otherwise end 30 s after their last
    // task, at whatever point of the soak that falls.
    QThreadPool::globalInstance()->waitForDone();
    return {ProcessProbe::ResidentKiB(), ProcessProbe::OpenDescriptorCount(),
            ProcessProbe::OpenSocketCount()};
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

const char* Verdict(bool met)
{
    return met ? "met" : "NOT met";
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (argc > 1 && std::string_view(argv[1]) == kStandInOption) {
        // Serves in a process of its own, so its memory is not counted as the client's.
        StandInService standIn;
        std::printf("listening on %s\n", standIn.authority().c_str());
        std::fflush(stdout);
        return QApplication::exec();
    }
    const int queries = argc > 1 ? std::atoi(argv[1]) : kDefaultQueries;
    if (queries < 1) {
        std::fprintf(stderr, "usage: bench_soak [QUERIES]\n");
        return 2;
    }

    // "map.png" is written into the current folder: keep it out of the caller's.
    QTemporaryDir work;
    if (!work.isValid() || !QDir::setCurrent(work.path())) {
        std::fprintf(stderr, "bench_soak: no temporary folder\n");
        return 1;
    }

    const QString dataDir = QStringLiteral(MAPCLIENT_DATA_DIR);
    std::optional<ServiceProcess> service;
    QString why = "no map data in " + dataDir + " (scripts/fetch-map-data.sh installs it)";
    if (QFileInfo(dataDir + "/countries-10m.json").isFile()) {
        service.emplace(QStringLiteral(MAPSERVER_PATH),
                        QStringList{"--port", "0", "--data", dataDir}, kServiceStartBound);
        why = service->why();
    }
    if (service && service->running()) {
        std::printf("Service: the bundled map service (%s) at %s\n", MAPSERVER_PATH,
                    service->base().c_str());
    } else {
        service.reset();
        service.emplace(QCoreApplication::applicationFilePath(), QStringList{kStandInOption},
                        kServiceStartBound);
        if (!service->running()) {
            std::fprintf(stderr, "bench_soak: neither the bundled service nor the stand-in runs: %s\n",
                         qPrintable(service->why()));
            return 1;
        }
        std::printf("Service: NOT the bundled map service (%s); a scripted stand-in in a "
                    "process of its own serves a map page and a 400 x 300 PNG instead\n",
                    qPrintable(why));
    }
    const std::string base = service->base();

    MainWindow form(parseServiceBase(base));
    form.show();
    MessageBoxWatcher watcher;

    form.queryButton->click();
    if (!WaitIdle(form) || !watcher.boxes.empty()) {
        std::fprintf(stderr, "bench_soak: the first query failed: %s\n",
                     watcher.boxes.empty() ? "no answer" : qPrintable(watcher.boxes.front().text));
        return 1;
    }

    int index = 0;
    for (; index < kWarmUpQueries; ++index) {
        Gesture(form, index);
        WaitIdle(form);
    }
    const Reading start = Read();
    const QString zoomAtStart = form.zoomEdit->text();

    std::vector<double> milliseconds;
    milliseconds.reserve(static_cast<std::size_t>(queries));
    int notStarted = 0;
    int unfinished = 0;
    const std::size_t boxesBefore = watcher.boxes.size();
    for (int q = 0; q < queries; ++q, ++index) {
        QElapsedTimer clock;
        clock.start();
        Gesture(form, index);
        if (!form.queryBusy) {
            ++notStarted;
            continue;
        }
        if (!WaitIdle(form))
            ++unfinished;
        milliseconds.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    }
    const Reading end = Read();
    const std::size_t failures = watcher.boxes.size() - boxesBefore;

    const int64_t growth = end.residentKiB - start.residentKiB;
    std::printf("Soak: %d navigation queries (click, zoom in, zoom out in turn) after %d to warm up\n",
                queries, kWarmUpQueries);
    std::printf("  start: resident %lld KiB, %d open descriptors (%d sockets)\n",
                static_cast<long long>(start.residentKiB), start.descriptors, start.sockets);
    std::printf("  end:   resident %lld KiB, %d open descriptors (%d sockets)\n",
                static_cast<long long>(end.residentKiB), end.descriptors, end.sockets);
    std::printf("  resident growth: %lld KiB (goal: under %lld KiB): %s\n",
                static_cast<long long>(growth), static_cast<long long>(kGrowthGoalKiB),
                Verdict(growth < kGrowthGoalKiB));
    // Connections kept open for reuse come and go with the service's keep-alive timing;
    // everything else must stay exactly as it was.
    const int otherStart = start.descriptors - start.sockets;
    const int otherEnd = end.descriptors - end.sockets;
    std::printf("  open descriptors other than sockets: %d -> %d (goal: constant): %s\n",
                otherStart, otherEnd, Verdict(otherStart == otherEnd));
    std::printf("  open sockets: %d -> %d (goal: no growth): %s\n", start.sockets, end.sockets,
                Verdict(end.sockets <= start.sockets));
    if (!milliseconds.empty())
        std::printf("  query time: median %.1f ms, worst %.1f ms\n", Median(milliseconds),
                    *std::max_element(milliseconds.begin(), milliseconds.end()));
    std::printf("  zoom at start %s, at end %s\n", qPrintable(zoomAtStart),
                qPrintable(form.zoomEdit->text()));
    std::printf("  failed queries (error boxes): %zu, never started: %d, never ended: %d\n",
                failures, notStarted, unfinished);
    for (std::size_t i = boxesBefore; i < watcher.boxes.size() && i < boxesBefore + 3; ++i)
        std::printf("    %s\n", qPrintable(watcher.boxes[i].text));
    return failures == 0 && notStarted == 0 && unfinished == 0 ? 0 : 1;
}
