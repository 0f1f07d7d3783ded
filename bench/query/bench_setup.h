#pragma once

#include <QTemporaryDir>

#include <chrono>

// Both programs run on the offscreen platform in a folder of their own, where the
// window's "map.png" lands.
class BenchSetup {
public:
    // Call before the application object exists.
    static void useOffscreenPlatform();

    // Throws Error when the folder cannot be made current.
    BenchSetup();

private:
    QTemporaryDir m_folder;
};

// A benchmark's main: the offscreen platform, the application object, and `run`, whose
// failure is printed after `name` and ends the program with 1.
int runBenchmark(const char* name, int argc, char** argv, int (*run)(int, char**));

// How a stall goal went: by the wall clock, else by the thread's own work only, else not.
const char* stallVerdict(bool wallClockMet, bool ownWorkMet);

// The first argument as a count of at least one (rounds, cycles), `fallback` without it.
// Throws Error with `usage` when it is no such count.
int countArgument(int argc, char** argv, int fallback, const char* usage);

template <typename Duration>
double ms(Duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}
