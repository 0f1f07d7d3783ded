#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <string>

// What this process holds, read from /proc/self.
namespace ProcessProbe {

// Resident set size now, in KiB.
int64_t residentKiB();
// Highest resident set size since the last ResetPeakResident(), in KiB.
int64_t peakResidentKiB();
// Starts a new peak measurement; false when the kernel does not allow it.
bool resetPeakResident();
// Number of open file descriptors.
int openDescriptorCount();
// How many of them are sockets.
int openSocketCount();
// True when some descriptor of this process refers to `path` (made absolute first).
bool isFileOpen(const std::string& path);

} // namespace ProcessProbe

// Measures how long the event loop goes without running a timer: a blocked window shows
// as one long gap.
class EventLoopGapWatch : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kTick{10};

    EventLoopGapWatch();
    std::chrono::milliseconds longestGap() const;
    int ticks() const { return m_ticks; }

private:
    QTimer m_timer;
    QElapsedTimer m_sinceLastTick;
    qint64 m_longestMs = 0;
    int m_ticks = 0;
};
