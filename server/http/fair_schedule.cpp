#include "fair_schedule.h"

#include <algorithm>
#include <limits>

namespace mapserver {

FairSchedule::FairSchedule(int64_t quantum) : m_quantum(std::max<int64_t>(1, quantum)) {}

void FairSchedule::push(const std::string& client, uint64_t id, int64_t pixels)
{
    auto [at, added] = m_queues.try_emplace(client);
    if (added)
        m_turns.push_back(client);
    at->second.pictures.push_back({id, pixels});
    ++m_waiting;
}

std::optional<uint64_t> FairSchedule::pop(int64_t atMost)
{
    const auto mayDraw = [atMost](const Queue& q) { return q.pictures.front().pixels <= atMost; };
    if (std::none_of(m_queues.begin(), m_queues.end(),
                     [&](const auto& entry) { return mayDraw(entry.second); }))
        return std::nullopt;
    size_t turnsWithoutPicture = 0;
    while (!m_turns.empty()) {
        Queue& queue = m_queues.at(m_turns.front());
        if (!m_turnOpen) {
            queue.credit += m_quantum;
            m_turnOpen = true;
        }
        const Picture first = queue.pictures.front();
        if (first.pixels <= queue.credit && first.pixels <= atMost) {
            queue.credit -= first.pixels;
            queue.pictures.pop_front();
            --m_waiting;
            if (queue.pictures.empty())
                dropTurnOf(m_turns.begin());
            return first.id;
        }
        m_turns.splice(m_turns.end(), m_turns, m_turns.begin());
        m_turnOpen = false;
        // A whole round in which no one could draw: give every client the rounds
        // it would take the nearest one that may draw to afford its picture, all
        // but the last, which the loop plays out so the turns keep their order.
        if (++turnsWithoutPicture == m_turns.size()) {
            int64_t rounds = std::numeric_limits<int64_t>::max();
            for (const auto& [client, q] : m_queues)
                if (mayDraw(q))
                    rounds = std::min(
                        rounds, (q.pictures.front().pixels - q.credit + m_quantum - 1) / m_quantum);
            for (auto& [client, q] : m_queues)
                q.credit += (rounds - 1) * m_quantum;
            turnsWithoutPicture = 0;
        }
    }
    return std::nullopt;
}

std::optional<uint64_t> FairSchedule::pushOutFor(const std::string& client)
{
    // The most pictures waiting, and of those the most pixels: a client asking for
    // small pictures loses a tie to one asking for huge ones.
    const auto weight = [](const Queue& q) {
        int64_t pixels = 0;
        for (const Picture& p : q.pictures)
            pixels += p.pixels;
        return std::pair(q.pictures.size(), pixels);
    };
    auto most = m_queues.end();
    for (auto at = m_queues.begin(); at != m_queues.end(); ++at)
        if (most == m_queues.end() || weight(at->second) > weight(most->second))
            most = at;
    if (most == m_queues.end() || most->second.pictures.size() <= waiting(client))
        return std::nullopt;
    const uint64_t id = most->second.pictures.back().id;
    most->second.pictures.pop_back();
    --m_waiting;
    if (most->second.pictures.empty())
        dropTurnOf(std::find(m_turns.begin(), m_turns.end(), most->first));
    return id;
}

size_t FairSchedule::waiting(const std::string& client) const
{
    const auto at = m_queues.find(client);
    return at == m_queues.end() ? 0 : at->second.pictures.size();
}

// A client whose queue ran dry leaves the turns, and its credit with it: credit
// saved while idle would let it take more than its share later.
void FairSchedule::dropTurnOf(std::list<std::string>::iterator at)
{
    if (at == m_turns.begin())
        m_turnOpen = false;
    m_queues.erase(*at);
    m_turns.erase(at);
}

} // namespace mapserver
