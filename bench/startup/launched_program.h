#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Resident memory of one process from /proc/PID/smaps_rollup, in KiB: all of it, and the
// part backed by files (mapped programs, libraries and data, shared with the page cache
// and other processes) rather than by anonymous memory of its own. Empty once it has gone.
struct ResidentMemory {
    int64_t residentKiB = 0;
    int64_t fileBackedKiB = 0;
};
std::optional<ResidentMemory> residentMemoryOf(pid_t pid);

// A program started in the background, stopped when this goes away.
class LaunchedProgram {
public:
    // Throws std::runtime_error when it cannot be started.
    LaunchedProgram(const std::string& path, const std::vector<std::string>& arguments);
    ~LaunchedProgram();

    LaunchedProgram(const LaunchedProgram&) = delete;
    LaunchedProgram& operator=(const LaunchedProgram&) = delete;

    pid_t pid() const { return m_pid; }
    bool running();
    // Resident size now in KiB; -1 once the program has gone.
    int64_t residentKiB() const;
    // Waits until the resident size of this program and its children together has not
    // changed for `quiet`, at most `bound`; returns the last reading.
    int64_t settledResidentKiB(std::chrono::milliseconds quiet, std::chrono::milliseconds bound);
    // The processes this one started, as the kernel lists them.
    std::vector<pid_t> children() const;

private:
    // Of this program and its children, in KiB.
    int64_t familyResidentKiB() const;

    pid_t m_pid = -1;
    bool m_reaped = false;
};
