// Measures how long the window's event loop is kept from its work while a query waits on
// a slow or silent server, beside the same measure for the idle window.

#include "errors.h"
#include "main_window.h"
#include "map_service_script.h"
#include "query_runner.h"
#include "server_thread.h"
#include "stall_meter.h"
#include "window_bench.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr int kDefaultRounds = 3;
constexpr double kGoalMs = 20;
constexpr std::chrono::milliseconds kIdleSpan = 3s;
// A few bytes every 50 ms, so that the page takes about three seconds to arrive.
constexpr std::chrono::milliseconds kTrickleInterval = 50ms;
constexpr std::chrono::milliseconds kTrickleSpan = 3s;
// The silent server is given up on after this long without a byte.
constexpr std::chrono::milliseconds kSilentTimeout = 3s;
constexpr std::chrono::milliseconds kQueryLimit = 20s;

ScriptedResponse tricklingPage()
{
    const std::string bytes = mapPageResponse();
    const auto pieces = static_cast<std::size_t>(kTrickleSpan / kTrickleInterval);
    const std::size_t chunk = (bytes.size() + pieces - 1) / pieces;
    return ScriptedResponse::trickle(bytes, chunk, kTrickleInterval, true);
}

// The stalls of one span: the longest gap, how long the thread ran in it, and the most
// the thread ran in any one gap (its own share of the stalls, whatever else the system did).
struct Stall {
    double longest = 0;
    double runningInLongest = 0;
    double mostRunning = 0;

    static Stall of(const StallMeter& meter, StallMeter::Clock::time_point until)
    {
        const StallMeter::Gap longest = meter.longestBefore(until);
        return {ms(longest.length), ms(longest.running), ms(meter.busiestBefore(until).running)};
    }
};

Stall idleStall(StallMeter& meter)
{
    QEventLoop loop;
    QTimer::singleShot(kIdleSpan, &loop, &QEventLoop::quit);
    meter.start();
    loop.exec();
    meter.stop();
    return Stall::of(meter, StallMeter::Clock::time_point::max());
}

// While the query waited on the server, and over the whole query, whose end adds the
// decoding and repaint, or the error box.
struct QueryStalls {
    Stall waiting;
    Stall whole;
    QString error;
};

// The query must end as `expectSuccess` says.
QueryStalls queryStall(StallMeter& meter, QueryRunner& runner, const ServerThread& server,
                       bool expectSuccess)
{
    meter.start();
    const QueryRunner::Outcome outcome = runner.run(kQueryLimit);
    meter.stop();
    if (!outcome.ended)
        throw Error("A query did not end in time");
    if (outcome.error.isEmpty() != expectSuccess)
        throw Error(expectSuccess ? "A query failed: " + outcome.error.toStdString()
                                      : std::string("A query against a silent server succeeded"));
    // A success stops waiting once it asks for the image; a failure when its box comes up.
    const auto waitEnded = expectSuccess ? server.arrivals().back() : outcome.failedAt;
    return {Stall::of(meter, waitEnded), Stall::of(meter, StallMeter::Clock::time_point::max()),
            outcome.error};
}

struct Rounds {
    const char* scenario;
    const char* part;
    std::vector<Stall> stalls;

    const Stall& worst() const
    {
        return *std::max_element(stalls.begin(), stalls.end(),
                                 [](const Stall& a, const Stall& b) { return a.longest < b.longest; });
    }

    double mostRunning() const
    {
        double most = 0;
        for (const Stall& stall : stalls)
            most = std::max(most, stall.mostRunning);
        return most;
    }
};

void print(const Rounds& rounds)
{
    const Stall& worst = rounds.worst();
    std::printf("  %-30s %-26s %7.2f %9.2f %9.2f   ", rounds.scenario, rounds.part, worst.longest,
                worst.runningInLongest, rounds.mostRunning());
    for (const Stall& stall : rounds.stalls)
        std::printf(" %.2f", stall.longest);
    std::printf("\n");
}

int run(int argc, char** argv)
{
    const int rounds = countArgument(argc, argv, kDefaultRounds, "usage: bench_query_stall [rounds]");
    WindowBench bench;
    ServerThread& server = bench.server();
    MainWindow& form = bench.form();
    const std::string& png = bench.png();
    form.http().setTimeouts(kSilentTimeout, kSilentTimeout);
    QueryRunner runner(form);
    StallMeter meter;

    // One query first, so the idle window already shows a map.
    queryStall(meter, runner, server, true);

    Rounds idle{"idle window, 3 s", "", {}};
    Rounds trickleWaiting{"page trickled over ~3 s", "while waiting", {}};
    Rounds trickleWhole{"", "whole query", {}};
    Rounds silentWaiting{"silent server, 3 s time-out", "while waiting", {}};
    Rounds silentWhole{"", "whole query, box included", {}};
    Rounds prompt{"for reference: prompt server", "whole query", {}};
    QString silentError;
    for (int round = 0; round < rounds; ++round) {
        idle.stalls.push_back(idleStall(meter));

        server.run([&png](ScriptedHttpServer& s) { serveMap(s, png); });
        prompt.stalls.push_back(queryStall(meter, runner, server, true).whole);

        server.run([](ScriptedHttpServer& s) { s.route(kPagePath, tricklingPage()); });
        const QueryStalls trickle = queryStall(meter, runner, server, true);
        trickleWaiting.stalls.push_back(trickle.waiting);
        trickleWhole.stalls.push_back(trickle.whole);

        server.run([](ScriptedHttpServer& s) { s.route(kPagePath, ScriptedResponse::silent()); });
        const QueryStalls silent = queryStall(meter, runner, server, false);
        silentWaiting.stalls.push_back(silent.waiting);
        silentWhole.stalls.push_back(silent.whole);
        silentError = silent.error;
    }

    std::printf("Event-loop stall: gaps between ticks of a 1 ms timer on the GUI thread, %d rounds, "
                "goal <= %.0f ms during a query\n",
                rounds, kGoalMs);
    std::printf("  %-30s %-26s %7s %9s %9s    %s\n", "", "", "longest", "ran in it", "most ran",
                "longest gap per round (ms)");
    for (const Rounds* figures :
         {&idle, &trickleWaiting, &trickleWhole, &silentWaiting, &silentWhole, &prompt})
        print(*figures);
    std::printf("  (ms; \"ran in it\": how long the GUI thread ran during the longest gap; \"most ran\": "
                "the longest the thread ran within one gap, its own share of any stall)\n");
    std::printf("  the silent server's query ended with: \"%s\"\n",
                silentError.toLocal8Bit().constData());
    const double worst = std::max(trickleWhole.worst().longest, silentWhole.worst().longest);
    const double worstOwn = std::max(trickleWhole.mostRunning(), silentWhole.mostRunning());
    std::printf("  goal during slow queries: %s (longest gap %.2f ms, of the thread's own work "
                "%.2f ms)\n",
                stallVerdict(worst <= kGoalMs, worstOwn <= kGoalMs),
                worst, worstOwn);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    return runBenchmark("bench_query_stall", argc, argv, run);
}
