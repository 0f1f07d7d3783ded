#pragma once

#include <chrono>

// CPU time of the calling thread: unlike the wall clock, other processes cannot add to it.
std::chrono::nanoseconds threadCpuTime();

// What the kernel counted for the calling thread.
struct ThreadUsage {
    double userMs = 0;
    double systemMs = 0;
    double minorFaults = 0;
    // Voluntary context switches: the thread waited for something.
    double waits = 0;
    // Involuntary ones: the system gave the processor to someone else.
    double preemptions = 0;

    static ThreadUsage now();

    ThreadUsage operator-(const ThreadUsage& earlier) const;
    ThreadUsage& operator+=(const ThreadUsage& more);
};
