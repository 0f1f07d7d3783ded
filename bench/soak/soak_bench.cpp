// Soak: many navigation queries through the real window; does anything pile up, and how long
// does a query take from the gesture to its picture on screen, beside the service's own time?
// Usage: bench_soak [QUERIES]   (default 1000)
//        bench_soak --stand-in    (serves the stand-in map service; used by the soak itself)

#include "cycle_stats.h"
#include "fault_probe.h"
#include "main_window.h"
#include "query_runner.h"
#include "service_address.h"
#include "service_log.h"
#include "service_process.h"
#include "stand_in_service.h"
#include "window_fixture.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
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
constexpr auto kQueryBound = 60s;
constexpr int64_t kGrowthGoalKiB = 2 * 1024;
// Lets deferred deletions and late socket events settle before a reading.
constexpr int kSettleMs = 500;
// Loading the world map takes the bundled service a while.
constexpr auto kServiceStartBound = 120s;
constexpr char kStandInOption[] = "--stand-in";

// One navigation gesture; click, zoom in, zoom out in turn keep the view where it was.
void gesture(MainWindow& form, int index)
{
    QWidget* area = form.mapOverlay;
    switch (index % 3) {
    case 0: {
        // Re-centre a little off the middle, back and forth.
        const int sign = (index / 3) % 2 == 0 ? 1 : -1;
        const QPoint spot(200 + sign * 15, 150 + sign * 10);
        pressMouse(area, Qt::LeftButton, spot);
        releaseMouse(area, Qt::LeftButton, spot);
        break;
    }
    case 1:
        pressMouse(area, Qt::LeftButton, {100, 75});
        moveHolding(area, Qt::LeftButton, {300, 225});
        releaseMouse(area, Qt::LeftButton, {300, 225});
        break;
    default:
        pressMouse(area, Qt::LeftButton, {300, 225});
        moveHolding(area, Qt::LeftButton, {100, 75});
        releaseMouse(area, Qt::LeftButton, {100, 75});
        break;
    }
}

struct Reading {
    int64_t residentKiB;
    int descriptors;
    int sockets;
};

Reading read()
{
    QTest::qWait(kSettleMs);
    // Qt's idle pooled threads (each with a descriptor) otherwise end 30 s after their last
    // task, at whatever point of the soak that falls.
    QThreadPool::globalInstance()->waitForDone();
    return {ProcessProbe::residentKiB(), ProcessProbe::openDescriptorCount(),
            ProcessProbe::openSocketCount()};
}

double worst(const std::vector<double>& values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

void printTimes(const char* what, const std::vector<double>& milliseconds)
{
    const CycleStats stats = summarize(milliseconds);
    std::printf("    %-42s median %6.1f ms, 90th percentile %6.1f ms, worst %6.1f ms\n", what,
                stats.median, stats.p90, worst(milliseconds));
}

// The measured queries' times beside what the service's log says of the same requests: the
// log holds the first query and the warm-up first, then one page and image per measured query.
void printQueryTimes(const std::vector<double>& shown, const std::vector<ServedQuery>& served,
                     std::size_t servedBefore)
{
    std::printf("  query time, %zu queries:\n", shown.size());
    printTimes("gesture to the new picture on screen:", shown);
    if (served.empty()) {
        std::printf("    the service's own time: not known (its log names no request times)\n");
        return;
    }
    if (served.size() != servedBefore + shown.size()) {
        std::printf("    the service's own time: not known (its log names %zu queries, expected "
                    "%zu)\n",
                    served.size(), servedBefore + shown.size());
        return;
    }
    std::vector<double> pages;
    std::vector<double> images;
    std::vector<double> both;
    std::vector<double> rest;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const ServedQuery& query = served[servedBefore + i];
        pages.push_back(query.pageMs);
        images.push_back(query.imageMs);
        both.push_back(query.pageMs + query.imageMs);
        rest.push_back(shown[i] - both.back());
    }
    printTimes("the service's own time, page + image:", both);
    printTimes("  the page:", pages);
    printTimes("  the image:", images);
    // Connections, transfer, decoding and painting in the client.
    printTimes("the rest, the client's part:", rest);
}

const char* verdict(bool met)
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
    const QString serviceLog = work.filePath(QStringLiteral("service.log"));
    std::optional<ServiceProcess> service;
    QString why = "no map data in " + dataDir + " (scripts/fetch-map-data.sh installs it)";
    if (QFileInfo(dataDir + "/countries-10m.json").isFile()) {
        service.emplace(QStringLiteral(MAPSERVER_PATH),
                        QStringList{"--port", "0", "--data", dataDir}, kServiceStartBound,
                        serviceLog);
        why = service->why();
    }
    if (service && service->running()) {
        std::printf("Service: the bundled map service (%s) at %s\n", MAPSERVER_PATH,
                    service->base().c_str());
    } else {
        service.reset();
        service.emplace(QCoreApplication::applicationFilePath(), QStringList{kStandInOption},
                        kServiceStartBound, serviceLog);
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
    if (!QTest::qWaitForWindowExposed(&form)) {
        std::fprintf(stderr, "bench_soak: the window was never shown\n");
        return 1;
    }
    // Waits in the event loop for the end of each query; it answers error boxes itself.
    QueryRunner runner(form);

    const QueryRunner::Outcome first = runner.run(kQueryBound);
    if (!first.ended || !first.error.isEmpty()) {
        std::fprintf(stderr, "bench_soak: the first query failed: %s\n",
                     first.ended ? qPrintable(first.error) : "no answer");
        return 1;
    }

    int index = 0;
    for (; index < kWarmUpQueries; ++index)
        runner.run([&form, index] { gesture(form, index); }, kQueryBound);
    const Reading start = read();
    const QString zoomAtStart = form.zoomEdit->text();
    const std::size_t servedBefore = readServedQueries(serviceLog).size();

    std::vector<double> milliseconds;
    milliseconds.reserve(static_cast<std::size_t>(queries));
    int notStarted = 0;
    int unfinished = 0;
    int failures = 0;
    int unchanged = 0;
    QStringList errors;
    for (int q = 0; q < queries; ++q, ++index) {
        const qint64 shownBefore = form.picture().cacheKey();
        QElapsedTimer clock;
        clock.start();
        const QueryRunner::Outcome outcome =
            runner.run([&form, index] { gesture(form, index); }, kQueryBound);
        const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        if (!outcome.started) {
            ++notStarted;
        } else if (!outcome.ended) {
            ++unfinished;
        } else if (!outcome.error.isEmpty()) {
            ++failures;
            errors << outcome.error;
        } else if (form.picture().cacheKey() == shownBefore) {
            ++unchanged;
        } else {
            milliseconds.push_back(ms);
        }
    }
    const Reading end = read();

    const int64_t growth = end.residentKiB - start.residentKiB;
    std::printf("Soak: %d navigation queries (click, zoom in, zoom out in turn) after %d to warm up\n",
                queries, kWarmUpQueries);
    std::printf("  start: resident %lld KiB, %d open descriptors (%d sockets)\n",
                static_cast<long long>(start.residentKiB), start.descriptors, start.sockets);
    std::printf("  end:   resident %lld KiB, %d open descriptors (%d sockets)\n",
                static_cast<long long>(end.residentKiB), end.descriptors, end.sockets);
    std::printf("  resident growth: %lld KiB (goal: under %lld KiB): %s\n",
                static_cast<long long>(growth), static_cast<long long>(kGrowthGoalKiB),
                verdict(growth < kGrowthGoalKiB));
    // Connections kept open for reuse come and go with the service's keep-alive timing;
    // everything else must stay exactly as it was.
    const int otherStart = start.descriptors - start.sockets;
    const int otherEnd = end.descriptors - end.sockets;
    std::printf("  open descriptors other than sockets: %d -> %d (goal: constant): %s\n",
                otherStart, otherEnd, verdict(otherStart == otherEnd));
    std::printf("  open sockets: %d -> %d (goal: no growth): %s\n", start.sockets, end.sockets,
                verdict(end.sockets <= start.sockets));
    if (!milliseconds.empty())
        printQueryTimes(milliseconds, readServedQueries(serviceLog), servedBefore);
    std::printf("  zoom at start %s, at end %s\n", qPrintable(zoomAtStart),
                qPrintable(form.zoomEdit->text()));
    std::printf("  failed queries (error boxes): %d, never started: %d, never ended: %d, "
                "ended without a new picture: %d\n",
                failures, notStarted, unfinished, unchanged);
    for (qsizetype i = 0; i < errors.size() && i < 3; ++i)
        std::printf("    %s\n", qPrintable(errors[i]));
    return failures == 0 && notStarted == 0 && unfinished == 0 && unchanged == 0 ? 0 : 1;
}
