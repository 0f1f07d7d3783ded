/*
 * Tracks connections in two lists, those waiting for a head and the rest, and shuts down the ones
 * that wait too long. New waits go to the back with the current time, so the front is always due
 * first and the enforcer thread watches just that one. Splicing moves a watch between lists
 * without changing its address, so callers' pointers stay valid until closed().
 */
#include "head_deadlines.h"

#include <sys/socket.h>

namespace mapserver {

HeadDeadlines::HeadDeadlines(std::chrono::milliseconds deadline, size_t roomAt,
                             std::function<void()> dropped)
    : m_deadline(deadline), m_roomAt(roomAt), m_dropped(std::move(dropped)),
      m_enforcer([this] { enforce(); })
{
}

HeadDeadlines::~HeadDeadlines()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_enforcer.join();
}

HeadDeadlines::Watch* HeadDeadlines::opened(int fd)
{
    const std::lock_guard lock(m_mutex);
    if (!m_waiting.empty() && m_waiting.size() + m_served.size() >= m_roomAt)
        drop(m_waiting.begin());
    const bool first = m_waiting.empty();
    m_waiting.push_back({fd, Clock::now(), true, {}});
    m_waiting.back().self = std::prev(m_waiting.end());
    // The enforcer sleeps without a time limit while nobody waits. With others waiting, the front
    // is due earlier and no wake-up is needed.
    if (first)
        m_changed.notify_all();
    return &m_waiting.back();
}

void HeadDeadlines::headIn(Watch* watch)
{
    const std::lock_guard lock(m_mutex);
    // A watch already dropped, or whose head was reported before, is in m_served.
    if (!watch->waiting)
        return;
    watch->waiting = false;
    m_served.splice(m_served.end(), m_waiting, watch->self);
}

void HeadDeadlines::answered(Watch* watch)
{
    const std::lock_guard lock(m_mutex);
    if (watch->waiting)
        return;
    const bool first = m_waiting.empty();
    watch->waiting = true;
    watch->since = Clock::now();
    m_waiting.splice(m_waiting.end(), m_served, watch->self);
    if (first)
        m_changed.notify_all();
}

void HeadDeadlines::closed(Watch* watch)
{
    const std::lock_guard lock(m_mutex);
    (watch->waiting ? m_waiting : m_served).erase(watch->self);
}

// Needs m_mutex held and a watch in m_waiting. The watch is moved, not erased, because closed()
// still has to find it; m_dropped must not call back into this class, or it would deadlock.
void HeadDeadlines::drop(std::list<Watch>::iterator watch)
{
    ::shutdown(watch->fd, SHUT_RDWR);
    watch->waiting = false;
    m_served.splice(m_served.end(), m_waiting, watch);
    m_dropped();
}

void HeadDeadlines::enforce()
{
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        if (m_waiting.empty()) {
            m_changed.wait(lock);
            continue;
        }
        // Worked out anew after each wake-up, since the front may have changed meanwhile.
        const Clock::time_point due = m_waiting.front().since + m_deadline;
        if (Clock::now() < due) {
            m_changed.wait_until(lock, due);
            continue;
        }
        drop(m_waiting.begin());
    }
}

} // namespace mapserver
