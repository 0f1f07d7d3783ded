#pragma once

#include <cstdint>
#include <deque>
#include <limits>
#include <list>
#include <map>
#include <optional>
#include <string>

namespace mapserver {

// Which waiting picture a free thread draws next: each client has its own queue,
// and the queues take turns by deficit round robin weighted by pixels. Every turn
// adds the quantum to a client's credit; it draws its pictures in order while the
// first fits the credit. So clients share the drawing by pixels, and a small
// picture goes in its client's next turn instead of after every huge one queued
// before it. Pure bookkeeping: the caller owns the pictures and the threads.
class FairSchedule {
public:
    explicit FairSchedule(int64_t quantum);

    void push(const std::string& client, uint64_t id, int64_t pixels);
    // The next picture to draw, taken out; none when nothing waits. With a bound, only
    // clients whose next picture has at most that many pixels may draw; the others
    // still have their turns.
    std::optional<uint64_t> pop(int64_t atMost = std::numeric_limits<int64_t>::max());
    // Room for one more picture of client when every place is taken: the newest
    // picture of the client with the most waiting (the most pixels among equals),
    // taken out, when that client has more waiting than client; else none.
    std::optional<uint64_t> pushOutFor(const std::string& client);

    size_t waiting() const { return m_waiting; }
    size_t waiting(const std::string& client) const;

private:
    struct Picture {
        uint64_t id;
        int64_t pixels;
    };
    struct Queue {
        std::deque<Picture> pictures;
        int64_t credit = 0;
    };

    void dropTurnOf(std::list<std::string>::iterator at);

    const int64_t m_quantum;
    std::map<std::string, Queue> m_queues; // clients with pictures waiting
    std::list<std::string> m_turns;        // those clients, the one whose turn it is first
    bool m_turnOpen = false;               // the first has had its quantum for this turn
    size_t m_waiting = 0;
};

} // namespace mapserver
