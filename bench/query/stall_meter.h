#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <vector>

// Gaps between ticks of a 1 ms timer on this thread: how long the event loop was kept
// from dispatching anything else. Each gap also notes how much of it the thread spent
// running, which tells work of its own apart from time the system gave to others.
class StallMeter : public QObject {
    Q_OBJECT

public:
    using Clock = std::chrono::steady_clock;

    struct Gap {
        Clock::time_point end;
        Clock::duration length{};
        std::chrono::nanoseconds running{};
    };

    StallMeter();

    void start();
    // Counts the gap up to now as well.
    void stop();

    // Among the gaps that had ended by `moment`: the longest one.
    Gap longestBefore(Clock::time_point moment = Clock::time_point::max()) const;
    // Among the gaps that had ended by `moment`: the one the thread ran longest in.
    Gap busiestBefore(Clock::time_point moment = Clock::time_point::max()) const;

private:
    void tick();

    QTimer m_timer;
    Clock::time_point m_last;
    std::chrono::nanoseconds m_lastRunning{};
    std::vector<Gap> m_gaps;
};
