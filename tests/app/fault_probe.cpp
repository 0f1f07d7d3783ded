#include "fault_probe.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// A "Name:   1234 kB" line of /proc/self/status; -1 when missing.
int64_t statusKiB(const std::string& name)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = name + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) != 0)
            continue;
        std::istringstream fields(line.substr(prefix.size()));
        int64_t kib = -1;
        fields >> kib;
        return kib;
    }
    return -1;
}

template <typename Visit>
void forEachDescriptor(Visit visit)
{
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const auto target = std::filesystem::read_symlink(entry.path(), error);
        // The directory listing's own descriptor is gone by the time it is read.
        if (!error)
            visit(target);
    }
}

} // namespace

namespace ProcessProbe {

int64_t residentKiB()
{
    return statusKiB("VmRSS");
}

int64_t peakResidentKiB()
{
    return statusKiB("VmHWM");
}

bool resetPeakResident()
{
    // "5" resets the peak resident size to the current one (Linux 4.0 and later).
    std::ofstream clearRefs("/proc/self/clear_refs");
    clearRefs << "5";
    clearRefs.flush();
    return clearRefs.good();
}

int openDescriptorCount()
{
    int count = 0;
    forEachDescriptor([&count](const std::filesystem::path&) { ++count; });
    return count;
}

int openSocketCount()
{
    int count = 0;
    forEachDescriptor([&count](const std::filesystem::path& target) {
        count += target.string().rfind("socket:", 0) == 0;
    });
    return count;
}

bool isFileOpen(const std::string& path)
{
    const std::filesystem::path wanted = std::filesystem::absolute(path).lexically_normal();
    bool open = false;
    forEachDescriptor([&](const std::filesystem::path& target) {
        // A file replaced while open shows as "<path> (deleted)".
        const std::string shown = target.string();
        open = open || target == wanted || shown == wanted.string() + " (deleted)";
    });
    return open;
}

} // namespace ProcessProbe

EventLoopGapWatch::EventLoopGapWatch()
{
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_longestMs = std::max(m_longestMs, m_sinceLastTick.restart());
        ++m_ticks;
    });
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.start(kTick);
    m_sinceLastTick.start();
}

std::chrono::milliseconds EventLoopGapWatch::longestGap() const
{
    // The gap still open counts too: a loop blocked right now has not ticked yet.
    return std::chrono::milliseconds(std::max(m_longestMs, m_sinceLastTick.elapsed()));
}
