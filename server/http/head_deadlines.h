#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace mapserver {

// Keeps slow request heads from holding the connection table. A connection
// waiting for a request head (from its opening, or from its last answer when
// kept alive) is shut down when the head is not in within the deadline, however
// steadily its bytes trickle in; and once the table passes roomAt connections,
// each new one shuts down the one that has waited longest for its head.
// Shutting a socket down makes the HTTP library see its end and close it.
class HeadDeadlines {
public:
    struct Watch;

    // dropped is called, under the lock, for each connection shut down.
    HeadDeadlines(std::chrono::milliseconds deadline, size_t roomAt, std::function<void()> dropped);
    ~HeadDeadlines();
    HeadDeadlines(const HeadDeadlines&) = delete;
    HeadDeadlines& operator=(const HeadDeadlines&) = delete;

    // A new connection on socket fd, waiting for its first head; the watch
    // lives until closed().
    Watch* opened(int fd);
    void headIn(Watch* watch);
    // An answer went out on a connection kept alive: the next head's time starts.
    void answered(Watch* watch);
    // Before the library closes the socket, so fd is never shut down once reused.
    void closed(Watch* watch);

private:
    using Clock = std::chrono::steady_clock;

    void drop(std::list<Watch>::iterator watch);
    void enforce();

    const std::chrono::milliseconds m_deadline;
    const size_t m_roomAt;
    const std::function<void()> m_dropped;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::list<Watch> m_waiting; // for a head, longest waiting first
    std::list<Watch> m_served;  // heads in, or dropped and not yet closed
    bool m_stopping = false;
    std::thread m_enforcer;
};

struct HeadDeadlines::Watch {
    int fd;
    std::chrono::steady_clock::time_point since;
    bool waiting;
    std::list<Watch>::iterator self;
};

} // namespace mapserver
