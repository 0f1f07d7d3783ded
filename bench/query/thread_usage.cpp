#include "thread_usage.h"

#include <ctime>
#include <sys/resource.h>

namespace {

double ms(const timeval& time)
{
    return static_cast<double>(time.tv_sec) * 1e3 + static_cast<double>(time.tv_usec) / 1e3;
}

} // namespace

std::chrono::nanoseconds threadCpuTime()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

ThreadUsage ThreadUsage::now()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return {ms(usage.ru_utime), ms(usage.ru_stime), static_cast<double>(usage.ru_minflt),
            static_cast<double>(usage.ru_nvcsw), static_cast<double>(usage.ru_nivcsw)};
}

ThreadUsage ThreadUsage::operator-(const ThreadUsage& earlier) const
{
    return {userMs - earlier.userMs, systemMs - earlier.systemMs, minorFaults - earlier.minorFaults,
            waits - earlier.waits, preemptions - earlier.preemptions};
}

ThreadUsage& ThreadUsage::operator+=(const ThreadUsage& more)
{
    userMs += more.userMs;
    systemMs += more.systemMs;
    minorFaults += more.minorFaults;
    waits += more.waits;
    preemptions += more.preemptions;
    return *this;
}
