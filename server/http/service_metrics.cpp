#include "service_metrics.h"

#include <cstdio>

namespace mapserver {

namespace {

constexpr double kBounds[] = {0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10};

std::string number(double x)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", x);
    return text;
}

} // namespace

ServiceMetrics::ServiceMetrics() : m_buckets(std::size(kBounds), 0) {}

void ServiceMetrics::record(int status, double seconds)
{
    const std::lock_guard lock(m_mutex);
    ++m_byStatus[status];
    ++m_count;
    m_sum += seconds;
    for (size_t i = 0; i < std::size(kBounds); ++i)
        if (seconds <= kBounds[i])
            ++m_buckets[i];
}

void ServiceMetrics::recordDroppedHead()
{
    const std::lock_guard lock(m_mutex);
    ++m_droppedHeads;
}

std::string ServiceMetrics::text(const RenderQueue::Load& load) const
{
    const std::lock_guard lock(m_mutex);
    std::string t;
    t += "# HELP mapserver_requests_total Requests answered, by status.\n"
         "# TYPE mapserver_requests_total counter\n";
    for (const auto& [status, n] : m_byStatus)
        t += "mapserver_requests_total{status=\"" + std::to_string(status) + "\"} " +
             std::to_string(n) + "\n";
    t += "# HELP mapserver_answer_seconds Time from the request's first line to the answer sent.\n"
         "# TYPE mapserver_answer_seconds histogram\n";
    for (size_t i = 0; i < std::size(kBounds); ++i)
        t += "mapserver_answer_seconds_bucket{le=\"" + number(kBounds[i]) + "\"} " +
             std::to_string(m_buckets[i]) + "\n";
    t += "mapserver_answer_seconds_bucket{le=\"+Inf\"} " + std::to_string(m_count) + "\n";
    t += "mapserver_answer_seconds_sum " + number(m_sum) + "\n";
    t += "mapserver_answer_seconds_count " + std::to_string(m_count) + "\n";
    t += "# HELP mapserver_heads_dropped_total Connections shut down for a request head too slow, "
         "or waiting longest when the connections ran short.\n"
         "# TYPE mapserver_heads_dropped_total counter\n"
         "mapserver_heads_dropped_total " +
         std::to_string(m_droppedHeads) + "\n";
    t += "# HELP mapserver_render_queue_length Pictures admitted and waiting for a thread.\n"
         "# TYPE mapserver_render_queue_length gauge\n"
         "mapserver_render_queue_length " +
         std::to_string(load.waiting) + "\n";
    t += "# HELP mapserver_renders_running Pictures being drawn.\n"
         "# TYPE mapserver_renders_running gauge\n"
         "mapserver_renders_running " +
         std::to_string(load.running) + "\n";
    t += "# HELP mapserver_pixels_in_flight Pixels of pictures being drawn or sent.\n"
         "# TYPE mapserver_pixels_in_flight gauge\n"
         "mapserver_pixels_in_flight " +
         std::to_string(load.pixels) + "\n";
    t += "# HELP mapserver_renders_refused_total Pictures refused with 503: their client's share "
         "or the queue was full, or they were pushed out for a client with fewer waiting.\n"
         "# TYPE mapserver_renders_refused_total counter\n"
         "mapserver_renders_refused_total " +
         std::to_string(load.refused) + "\n";
    return t;
}

} // namespace mapserver
