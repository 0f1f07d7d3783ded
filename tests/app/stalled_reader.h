#pragma once

#include <QByteArray>
#include <QString>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

class QSocketNotifier;

// The far end of a pipe or a terminal that takes nothing in until resume(): a pipe nobody
// reads, a terminal stopped with Ctrl+S. Should this thread's event loop stand still for
// kStuckLimit meanwhile (a write waiting for the reader), a watchdog reads everything in its
// place, so that the test goes on to fail on rescued() rather than hang.
class StalledReader {
public:
    enum class Kind { Pipe, Terminal };
    // Far beyond any pause of an event loop that does not wait for the reader.
    static constexpr std::chrono::seconds kStuckLimit{10};

    explicit StalledReader(Kind kind);
    ~StalledReader();
    StalledReader(const StalledReader&) = delete;
    StalledReader& operator=(const StalledReader&) = delete;

    // Empty when the pipe or terminal stands; otherwise what the system said.
    QString error() const { return m_error; }
    // Where the writer writes.
    int writeFd() const { return m_writeFd; }
    // The writer's end in place of this process's standard error, until destruction.
    void replaceStandardError();

    // From now on everything is read, from the event loop, into received().
    void resume();
    const QByteArray& received() const { return m_received; }
    bool rescued() const { return m_rescued; }

private:
    void openPipe();
    void openTerminal();
    void letOutputFlow();
    void watch();

    Kind m_kind;
    QString m_error;
    int m_readFd = -1;
    int m_writeFd = -1;
    int m_savedStandardError = -1;
    QByteArray m_received;
    std::unique_ptr<QSocketNotifier> m_readable;
    QTimer m_heartbeat;
    std::atomic<std::chrono::steady_clock::rep> m_lastBeat;
    std::atomic<bool> m_stalled{true};
    std::atomic<bool> m_rescued{false};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::thread m_watchdog;
};
