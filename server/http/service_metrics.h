#pragma once

#include "render_queue.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// Request counts and answer times, shown in the Prometheus text format.
class ServiceMetrics {
public:
    ServiceMetrics();

    void Record(int status, double seconds);

    // The exposition text, with the render queue's current load.
    std::string Text(const RenderQueue::Load& load) const;

private:
    mutable std::mutex mutex_;
    std::map<int, uint64_t> byStatus_;
    std::vector<uint64_t> buckets_; // answers at or under each bound
    uint64_t count_ = 0;
    double sum_ = 0;
};
