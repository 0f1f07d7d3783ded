// Measures how long the window's event loop is kept from its work while a large page goes
// into the page memo, beside the same query with the service's ordinary page.

#include "errors.h"
#include "main_window.h"
#include "map_service_script.h"
#include "page_memo.h"
#include "query_runner.h"
#include "server_thread.h"
#include "stall_meter.h"
#include "thread_usage.h"
#include "window_bench.h"
#include "window_fixture.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kDefaultRounds = 3;
constexpr double kGoalMs = 100;
constexpr std::size_t kMaxPage = 16 * 1024 * 1024;
constexpr std::chrono::milliseconds kLimit = 120s;
// Tall enough that the page memo shows whole and paints while it fills.
constexpr QSize kEnlarged(642, 620);

// Lines of `lineBytes` (line break included) up to `total` bytes, then the map page; with
// `total` 0, the map page alone.
std::string pageBody(std::size_t lineBytes, std::size_t total)
{
    PageView view;
    view.imageName = kImageTarget;
    const std::string tail = mapPage(view);
    std::string body;
    body.reserve(total);
    const std::string line = std::string(lineBytes - 1, 'x') + '\n';
    while (body.size() + line.size() + tail.size() <= total)
        body += line;
    return body + tail;
}

struct Scenario {
    const char* name;
    std::string body;
    // One of the pages the window must take without a stall over kGoalMs.
    bool goal;
};

struct Figures {
    double longest = 0;
    double runningInLongest = 0;
    double mostRunning = 0;
    double queryEnd = 0;
    double memoShown = 0;
};

// One query of `body`, then the wait until the memo shows all of it.
Figures measure(MainWindow& form, QueryRunner& runner, StallMeter& meter, ServerThread& server,
                const std::string& body)
{
    server.run([&](ScriptedHttpServer& s) { s.route(kPagePath, keepAliveOk(body, "text/html")); });
    auto* pageMemo = form.findChild<PageMemo*>();
    bool shown = false;
    Clock::time_point shownAt;
    QEventLoop waitShown;
    const auto connection = QObject::connect(pageMemo, &PageMemo::shown, [&] {
        shown = true;
        shownAt = Clock::now();
        waitShown.quit();
    });

    const auto start = Clock::now();
    meter.start();
    const QueryRunner::Outcome outcome = runner.run(kLimit);
    const auto queryEnd = Clock::now();
    if (!outcome.ended || !outcome.error.isEmpty())
        throw Error("The query did not succeed: " + outcome.error.toStdString());
    if (!shown) {
        QTimer::singleShot(kLimit, &waitShown, &QEventLoop::quit);
        waitShown.exec();
    }
    meter.stop();
    QObject::disconnect(connection);
    if (!shown)
        throw Error("The page memo never showed the whole page");

    const StallMeter::Gap longest = meter.longestBefore();
    return {ms(longest.length), ms(longest.running), ms(meter.busiestBefore().running),
            ms(queryEnd - start), ms(shownAt - start)};
}

// Text laid out in the memo is held as UTF-16, 32 MiB for 16 MiB of page: where the first
// touch of memory is slow, so is each step of the memo's growth.
double firstTouchMs(std::size_t bytes)
{
    const auto before = threadCpuTime();
    const std::unique_ptr<char[]> block(new char[bytes]);
    std::memset(block.get(), 1, bytes);
    // The block escapes, so the writes cannot be left out.
    asm volatile("" : : "r"(block.get()) : "memory");
    return ms(threadCpuTime() - before);
}

int run(int argc, char** argv)
{
    const int rounds = countArgument(argc, argv, kDefaultRounds, "usage: bench_page_memo_stall [rounds]");
    const double touchMs = firstTouchMs(2 * kMaxPage);
    WindowBench bench(kEnlarged);
    ServerThread& server = bench.server();
    MainWindow& form = bench.form();
    QueryRunner runner(form);
    StallMeter meter;

    std::vector<Scenario> scenarios;
    scenarios.push_back({"baseline: the ordinary map page", pageBody(1, 0), false});
    scenarios.push_back({"16 MiB of 100-byte lines (goal)", pageBody(100, kMaxPage), true});
    scenarios.push_back(
        {"one line of 1 MiB (goal)", pageBody(1024 * 1024 + 1, 1024 * 1024 + 4096), true});
    scenarios.push_back({"one line of 16 MiB", pageBody(kMaxPage - 4096, kMaxPage), false});
    scenarios.push_back({"16 MiB of 4096-byte lines", pageBody(4097, kMaxPage), false});
    scenarios.push_back({"16 MiB of empty lines", pageBody(1, kMaxPage), false});

    // One query first, so every measured one finds the window as a user leaves it.
    measure(form, runner, meter, server, scenarios.front().body);

    std::printf("Page memo: event-loop gaps (1 ms timer on the GUI thread) from \"Map Query\" "
                "until the memo shows the whole page, worst of %d rounds; goal < %.0f ms\n",
                rounds, kGoalMs);
    std::printf("  %-34s %9s %9s %9s %8s %11s %11s\n", "", "longest", "ran in it", "most ran",
                "x base", "query (ms)", "shown (ms)");
    double baseline = 0;
    double goalLongest = 0;
    double goalOwn = 0;
    for (const Scenario& scenario : scenarios) {
        Figures worst;
        double mostRunning = 0;
        for (int round = 0; round < rounds; ++round) {
            const Figures figures = measure(form, runner, meter, server, scenario.body);
            if (figures.longest >= worst.longest)
                worst = figures;
            mostRunning = std::max(mostRunning, figures.mostRunning);
        }
        if (baseline == 0)
            baseline = worst.longest;
        if (scenario.goal) {
            goalLongest = std::max(goalLongest, worst.longest);
            goalOwn = std::max(goalOwn, mostRunning);
        }
        std::printf("  %-34s %9.2f %9.2f %9.2f %8.2f %11.1f %11.1f\n", scenario.name, worst.longest,
                    worst.runningInLongest, mostRunning, worst.longest / baseline, worst.queryEnd,
                    worst.memoShown);
    }
    std::printf("  (ms; \"ran in it\": how long the GUI thread ran during the longest gap; \"most "
                "ran\": the longest the thread ran within one gap, its own share of any stall; "
                "\"x base\": longest gap against the baseline's)\n");
    std::printf("  on this machine the first touch of 32 MiB takes %.1f ms of the thread's time\n",
                touchMs);
    std::printf("  goal for the pages marked (goal): %s (longest gap %.2f ms, of the thread's own "
                "work %.2f ms)\n",
                stallVerdict(goalLongest < kGoalMs, goalOwn < kGoalMs),
                goalLongest, goalOwn);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    return runBenchmark("bench_page_memo_stall", argc, argv, run);
}
