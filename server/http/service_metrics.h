#pragma once

#include "render_queue.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace mapserver {

// Request counts and answer times, shown in the Prometheus text format.
class ServiceMetrics {
public:
    ServiceMetrics();

    void record(int status, double seconds);
    // A connection shut down for a request head that came too slowly or
    // waited longest when the table filled.
    void recordDroppedHead();

    // The exposition text, with the render queue's current load.
    std::string text(const RenderQueue::Load& load) const;

private:
    mutable std::mutex m_mutex;
    std::map<int, uint64_t> m_byStatus;
    std::vector<uint64_t> m_buckets; // answers at or under each bound
    uint64_t m_count = 0;
    uint64_t m_droppedHeads = 0;
    double m_sum = 0;
};

} // namespace mapserver
