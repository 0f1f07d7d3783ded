/*
 * Blocks the stop signals, then lets one thread collect a single signal with sigwait() and either
 * end the process or pass the number to wait(). New threads inherit the blocked mask, which is why
 * the constructor blocks before it starts the taker. m_mutex guards the two flags and the signal
 * number.
 */
#include "stop_signals.h"

#include "errors.h"

#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

sigset_t stopSet()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

} // namespace

StopSignals::StopSignals()
{
    const sigset_t set = stopSet();
    if (const int error = pthread_sigmask(SIG_BLOCK, &set, nullptr))
        throw Error(std::string("cannot block the stop signals: ") + std::strerror(error));
    m_taker = std::thread([this] { take(); });
}

StopSignals::~StopSignals()
{
    {
        // Set before the signal is sent: otherwise take() could treat the wake-up as a real stop
        // and exit the process.
        const std::lock_guard lock(m_mutex);
        m_closing = true;
    }
    // The taker waits in sigwait: a signal of its own wakes it to see m_closing.
    pthread_kill(m_taker.native_handle(), SIGTERM);
    m_taker.join();
}

void StopSignals::running()
{
    const std::lock_guard lock(m_mutex);
    m_running = true;
}

int StopSignals::wait()
{
    std::unique_lock lock(m_mutex);
    // The condition also covers a signal that came before this call.
    m_came.wait(lock, [this] { return m_signal != 0; });
    return m_signal;
}

void StopSignals::take()
{
    const sigset_t set = stopSet();
    int signal = 0;
    sigwait(&set, &signal);
    std::unique_lock lock(m_mutex);
    if (m_closing)
        return;
    if (!m_running) {
        const std::string line =
            std::string("mapserver: ") + strsignal(signal) + " while loading the map data\n";
        [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
        // Skips destructors and exit handlers, as other threads may be in mid-work.
        std::_Exit(0);
    }
    m_signal = signal;
    m_came.notify_all();
}
