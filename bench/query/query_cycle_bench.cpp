// Times the window's whole map query cycle against the least a client must do for the
// same two requests and the same decode, both against one loopback server in one run.

#include "bare_query.h"
#include "cycle_stats.h"
#include "errors.h"
#include "main_window.h"
#include "map_service_script.h"
#include "query_runner.h"
#include "server_thread.h"
#include "thread_usage.h"
#include "window_bench.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDefaultCycles = 200;
// Warm-up cycles are run and checked like the others, but leave nothing in Phases.
constexpr int kWarmUpCycles = 20;
// Applies to the ratio of the wall-time medians. It decides the printed verdict only; a missed
// goal still exits with 0.
constexpr double kGoalRatio = 1.3;
constexpr std::chrono::milliseconds kCycleLimit{10000};
constexpr char kBareImageFile[] = "bare.png";

// One cycle cut at the moments the server saw each request.
struct Phases {
    // A running sum over the measured cycles, unlike the vectors, which gain one entry per cycle.
    // printUsage() therefore divides it by the cycle count.
    ThreadUsage usage;
    std::vector<double> total;
    std::vector<double> cpu;
    std::vector<double> toPageRequest;
    std::vector<double> pageToImageRequest;
    std::vector<double> imageRequestToEnd;

    // The three phases add up to the total: with the page request at 1 ms, the image request at 3
    // ms and the end at 7 ms, they are 1, 2 and 4 ms. The arrivals must come from the same clock
    // as start and end.
    void add(Clock::time_point start, Clock::time_point end, std::chrono::nanoseconds cpuTime,
             Clock::time_point pageArrival, Clock::time_point imageArrival)
    {
        total.push_back(ms(end - start));
        cpu.push_back(ms(cpuTime));
        toPageRequest.push_back(ms(pageArrival - start));
        pageToImageRequest.push_back(ms(imageArrival - pageArrival));
        imageRequestToEnd.push_back(ms(end - imageArrival));
    }
};

// Runs one cycle and records it when `measured`; every cycle must make exactly two requests.
template <typename Cycle>
void time(ServerThread& server, Phases& phases, bool measured, Cycle&& cycle)
{
    // The server's list keeps growing over the run, so this count is also the index of the cycle's
    // first request. With 4 arrivals before, there must be 6 afterwards, and entries 4 and 5 are
    // the page and the image.
    const std::size_t before = server.arrivalCount();
    // The wall clock is read last before the cycle and first after it, so its span leaves out the
    // cost of the other two readings.
    const auto usageStart = ThreadUsage::now();
    const auto cpuStart = threadCpuTime();
    const auto start = Clock::now();
    cycle();
    const auto end = Clock::now();
    const auto cpuTime = threadCpuTime() - cpuStart;
    const auto usage = ThreadUsage::now() - usageStart;
    const auto arrivals = server.arrivals();
    // With any other number of requests, the two entries used below could not be taken as the page
    // and the image. Warm-up cycles are held to this as well.
    if (arrivals.size() != before + 2)
        throw Error("A cycle made " + std::to_string(arrivals.size() - before) +
                        " requests instead of 2");
    if (measured) {
        phases.usage += usage;
        phases.add(start, end, cpuTime, arrivals[before], arrivals[before + 1]);
    }
}

void printRow(const char* name, const std::vector<double>& samples)
{
    const CycleStats stats = summarize(samples);
    std::printf("  %-28s median %8.3f ms   p90 %8.3f ms\n", name, stats.median, stats.p90);
}

void printPhases(const char* name, const Phases& phases)
{
    // Each median is taken on its own and may come from a different cycle, so the three need not
    // add up to the median of the total.
    std::printf("  %-28s %8.3f  %8.3f  %8.3f\n", name, summarize(phases.toPageRequest).median,
                summarize(phases.pageToImageRequest).median,
                summarize(phases.imageRequestToEnd).median);
}

void printUsage(const char* name, const ThreadUsage& usage, int cycles)
{
    // As a double it keeps the fractions of the means. countArgument() has made sure that it is at
    // least 1.
    const double n = cycles;
    std::printf("  %-28s user %6.3f ms  system %6.3f ms  minor faults %6.1f  waits %5.1f  "
                "preempted %5.1f\n",
                name, usage.userMs / n, usage.systemMs / n, usage.minorFaults / n, usage.waits / n,
                usage.preemptions / n);
}

void report(const Phases& window, const Phases& bare, int cycles, std::size_t pngBytes)
{
    const CycleStats w = summarize(window.total);
    const CycleStats b = summarize(bare.total);
    // Medians of 6 and 5 ms give 1.2, which meets the goal; 7 and 5 ms give 1.4, which misses it.
    // The p90 ratio is printed but not judged.
    const double ratio = w.median / b.median;
    std::printf("Map query cycle: %d cycles after %d warm-up, %dx%d PNG of %zu bytes, loopback\n",
                cycles, kWarmUpCycles, kMapWidth, kMapHeight, pngBytes);
    std::printf("Wall time per cycle:\n");
    printRow("window (MainWindow)", window.total);
    printRow("bare libcurl + libpng", bare.total);
    std::printf("  ratio of medians %.2f, of p90 %.2f (goal <= %.1f: %s)\n", ratio, w.p90 / b.p90,
                kGoalRatio, ratio <= kGoalRatio ? "met" : "MISSED");
    const double cpuRatio = summarize(window.cpu).median / summarize(bare.cpu).median;
    std::printf("CPU time of the main thread per cycle (the server runs on a thread of its own):\n");
    printRow("window (MainWindow)", window.cpu);
    printRow("bare libcurl + libpng", bare.cpu);
    std::printf("  ratio of medians %.2f\n", cpuRatio);
    std::printf("Main thread per cycle as the kernel counts it (means):\n");
    printUsage("window (MainWindow)", window.usage, cycles);
    printUsage("bare libcurl + libpng", bare.usage, cycles);
    std::printf("Medians by phase (ms): start to page request | page request to image request | "
                "image request to end\n");
    printPhases("window (MainWindow)", window);
    printPhases("bare libcurl + libpng", bare);
}

int run(int argc, char** argv)
{
    const int cycles = countArgument(argc, argv, kDefaultCycles, "usage: bench_query_cycle [cycles]");
    WindowBench bench;
    ServerThread& server = bench.server();
    MainWindow& form = bench.form();
    QueryRunner runner(form);
    // One object serves all the cycles, so its header list and buffers carry over, while run()
    // makes a new curl handle each time.
    BareQuery bare(server.base() + kPageTarget, server.base() + kImageTarget, kBareImageFile);

    auto windowCycle = [&] {
        const QueryRunner::Outcome outcome = runner.run(kCycleLimit);
        if (!outcome.ended || !outcome.error.isEmpty())
            throw Error("The window's query failed: " +
                            (outcome.ended ? outcome.error.toStdString() : "time limit"));
        // Catches a query that ended without an error but left no map of the expected size. This
        // check runs inside the timed span, as does the one in bareCycle, so both should stay
        // cheap.
        if (form.picture().size() != QSize(kMapWidth, kMapHeight))
            throw Error("The window shows no map after its query");
    };
    auto bareCycle = [&] {
        bare.run();
        if (bare.width() != kMapWidth || bare.height() != kMapHeight)
            throw Error("The bare query decoded an image of the wrong size");
    };

    Phases window;
    Phases minimum;
    // By default this makes 220 rounds of one window and one bare cycle each; rounds 20 to 219 are
    // recorded.
    for (int i = 0; i < kWarmUpCycles + cycles; ++i) {
        const bool measured = i >= kWarmUpCycles;
        // Taking turns at going first keeps either side from inheriting the other's leftovers.
        if (i % 2 == 0) {
            time(server, window, measured, windowCycle);
            time(server, minimum, measured, bareCycle);
        } else {
            time(server, minimum, measured, bareCycle);
            time(server, window, measured, windowCycle);
        }
    }
    // Passes the measured cycles without the warm-up, matching what the usage sums contain.
    report(window, minimum, cycles, bench.png().size());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    return runBenchmark("bench_query_cycle", argc, argv, run);
}
