#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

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
    // Waits until the resident size has not changed for `quiet`, at most `bound`;
    // returns the last reading.
    int64_t settledResidentKiB(std::chrono::milliseconds quiet, std::chrono::milliseconds bound);

private:
    pid_t m_pid = -1;
    bool m_reaped = false;
};
