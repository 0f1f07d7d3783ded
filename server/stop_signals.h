#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

// SIGINT and SIGTERM, taken by one thread of their own. Until the service is
// running, a signal ends the process at once: loading the data cannot be
// interrupted in a tidier way, and holds nothing worth finishing. Afterwards
// wait() returns it, so the server can stop in order.
class StopSignals {
public:
    // Must come before any other thread starts, so that every thread leaves the
    // signals to this one.
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // From now on a signal is handed to wait() instead of ending the process.
    void running();
    // Blocks until a signal comes; returns its number.
    int wait();

private:
    void take();

    std::mutex m_mutex;
    std::condition_variable m_came;
    bool m_running = false;
    bool m_closing = false;
    int m_signal = 0;
    std::thread m_taker;
};
