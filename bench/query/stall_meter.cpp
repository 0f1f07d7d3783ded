#include "stall_meter.h"

#include "thread_usage.h"

#include <algorithm>

namespace {

constexpr std::chrono::milliseconds kTickInterval{1};
// Room for a run of several seconds without growing while ticking.
constexpr std::size_t kExpectedTicks = 16384;

template <typename Measure>
StallMeter::Gap mostBefore(const std::vector<StallMeter::Gap>& gaps,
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
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(kTickInterval);
    connect(&m_timer, &QTimer::timeout, this, &StallMeter::tick);
}

void StallMeter::start()
{
    m_gaps.clear();
    m_gaps.reserve(kExpectedTicks);
    m_last = Clock::now();
    m_lastRunning = threadCpuTime();
    m_timer.start();
}

void StallMeter::stop()
{
    tick();
    m_timer.stop();
}

StallMeter::Gap StallMeter::longestBefore(Clock::time_point moment) const
{
    return mostBefore(m_gaps, moment, [](const Gap& gap) { return gap.length; });
}

StallMeter::Gap StallMeter::busiestBefore(Clock::time_point moment) const
{
    return mostBefore(m_gaps, moment, [](const Gap& gap) { return gap.running; });
}

void StallMeter::tick()
{
    const auto now = Clock::now();
    const auto running = threadCpuTime();
    m_gaps.push_back({now, now - m_last, running - m_lastRunning});
    m_last = now;
    m_lastRunning = running;
}
