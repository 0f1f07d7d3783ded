// Start-up time and idle memory of the client beside a minimal Qt widget program.
// Usage (on an X display, e.g. under xvfb-run): bench_startup [RUNS]   (default 10)
//
// Start-up: from just before the process is spawned to the moment the X server maps its
// top-level window (told apart by the window's _NET_WM_PID), seen from outside the
// process. Idle memory: the resident size once it has not changed for a second.

#include "launched_program.h"
#include "window_watch.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr int kDefaultRuns = 10;
constexpr double kGoalRatio = 1.5;
constexpr auto kShowBound = 30s;
constexpr auto kQuietTime = 1s;
constexpr auto kSettleBound = 10s;

struct Program {
    const char* name;
    std::string path;
    std::vector<double> startupMs;
    std::vector<double> idleKiB;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// One launch: time to the window shown, then the settled resident size.
void measure(Program& program, bool keep)
{
    WindowWatch watch;
    const auto launched = std::chrono::steady_clock::now();
    LaunchedProgram process(program.path, {});
    const auto shown = watch.waitForMappedWindowOf(process.pid(), kShowBound);
    if (!shown)
        throw std::runtime_error(std::string(program.name) + " showed no window within " +
                                 std::to_string(kShowBound.count()) + " s");
    const int64_t idle = process.settledResidentKiB(kQuietTime, kSettleBound);
    if (idle < 0)
        throw std::runtime_error(std::string(program.name) + " ended by itself");
    if (!keep)
        return;
    program.startupMs.push_back(std::chrono::duration<double, std::milli>(*shown - launched).count());
    program.idleKiB.push_back(static_cast<double>(idle));
}

const char* verdict(double ratio)
{
    return ratio <= kGoalRatio ? "met" : "NOT met";
}

} // namespace

int main(int argc, char* argv[])
{
    const int runs = argc > 1 ? std::atoi(argv[1]) : kDefaultRuns;
    if (runs < 1) {
        std::fprintf(stderr, "usage: bench_startup [RUNS]\n");
        return 2;
    }
    // Both programs on the same X display, whatever the caller's Qt platform setting.
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    // The client writes its map image into its current folder; keep it out of the caller's.
    const std::filesystem::path work = std::filesystem::temp_directory_path() / ("bench_startup." + std::to_string(::getpid()));
    std::filesystem::create_directories(work);
    std::filesystem::current_path(work);

    Program client{"mapclient", MAPCLIENT_PATH, {}, {}};
    Program minimal{"minimal Qt widget program", MINIMAL_WIDGET_PATH, {}, {}};
    try {
        // Run 0 warms the file cache and is not counted; the order alternates.
        for (int run = 0; run <= runs; ++run) {
            Program& first = run % 2 ? client : minimal;
            Program& second = run % 2 ? minimal : client;
            measure(first, run > 0);
            measure(second, run > 0);
        }
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "bench_startup: %s\n", failure.what());
        std::filesystem::remove_all(work);
        return 1;
    }
    std::filesystem::remove_all(work);

    const double clientMs = median(client.startupMs);
    const double minimalMs = median(minimal.startupMs);
    const double clientKiB = median(client.idleKiB);
    const double minimalKiB = median(minimal.idleKiB);
    std::printf("Start-up and footprint: median of %d runs each, after one warm-up run\n", runs);
    std::printf("  time to window shown:  %s %.1f ms, %s %.1f ms, ratio %.2f (goal: at most %.1f): %s\n",
                client.name, clientMs, minimal.name, minimalMs, clientMs / minimalMs, kGoalRatio,
                verdict(clientMs / minimalMs));
    std::printf("  resident memory idle:  %s %.0f KiB, %s %.0f KiB, ratio %.2f (goal: at most %.1f): %s\n",
                client.name, clientKiB, minimal.name, minimalKiB, clientKiB / minimalKiB, kGoalRatio,
                verdict(clientKiB / minimalKiB));
    std::printf("  worst time to window shown: %s %.1f ms, %s %.1f ms\n", client.name,
                *std::max_element(client.startupMs.begin(), client.startupMs.end()), minimal.name,
                *std::max_element(minimal.startupMs.begin(), minimal.startupMs.end()));
    return 0;
}
