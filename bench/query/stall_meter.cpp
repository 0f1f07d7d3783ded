#include "stall_meter.h"

#include "thread_usage.h"

#include <algorithm>

namespace {

constexpr std::chrono::milliseconds kTickInterval{1};
// Room for a run of several seconds without growing while ticking.
constexpr std::size_t kExpectedTicks = 16384;

template <typename Measure>
StallMeter::Gap MostBefore(const std::vector<StallMeter::Gap>& gaps,
                           StallMeter::Clock::time_point moment, Measure measure)
{
    StallMeter::Gap most;
    for (const StallMeter::Gap& gap : gaps)
        if (gap.end <= moment && measure(gap) > measure(most))
            most = gap;
    return most;
}

} // namespace

StallMeter::StallMeter()
{
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(kTickInterval);
    connect(&timer_, &QTimer::timeout, this, &StallMeter::tick);
}

void StallMeter::start()
{
    gaps_.clear();
    gaps_.reserve(kExpectedTicks);
    last_ = Clock::now();
    lastRunning_ = ThreadCpuTime();
    timer_.start();
}

void StallMeter::stop()
{
    tick();
    timer_.stop();
}

StallMeter::Gap StallMeter::longestBefore(Clock::time_point moment) const
{
    return MostBefore(gaps_, moment, [](const Gap& gap) { return gap.length; });
}

StallMeter::Gap StallMeter::busiestBefore(Clock::time_point moment) const
{
    return MostBefore(gaps_, moment, [](const Gap& gap) { return gap.running; });
}

void StallMeter::tick()
{
    const auto now = Clock::now();
    const auto running = ThreadCpuTime();
    gaps_.push_back({now, now - last_, running - lastRunning_});
    last_ = now;
    lastRunning_ = running;
}
