#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace mapserver {

// Draws pictures on a few threads of Qt's global pool, admitting only what fits:
// a short queue, a budget on pixels in flight (from admission until the answer is
// sent), and a share per client so no one client takes every thread. What does
// not fit is refused at once, never left waiting.
class RenderQueue {
public:
    struct Limits {
        size_t threads = 1;
        size_t maxWaiting = 4; // admitted pictures beyond the busy threads
        int64_t pixelBudget = 0;
        size_t perClient = 1; // pictures of one client in flight
    };

    struct Load {
        size_t waiting = 0;
        size_t running = 0;
        int64_t pixels = 0;
        uint64_t refused = 0;
    };

    // Holds a picture's place; dropping it gives back the pixels and the client's share.
    class Admission {
    public:
        ~Admission();
        Admission(const Admission&) = delete;
        Admission& operator=(const Admission&) = delete;

    private:
        friend class RenderQueue;
        Admission(RenderQueue& queue, std::string client, int64_t pixels)
            : m_queue(queue), m_client(std::move(client)), m_pixels(pixels)
        {
        }
        RenderQueue& m_queue;
        std::string m_client;
        int64_t m_pixels;
        bool m_ran = false;
    };

    explicit RenderQueue(const Limits& limits);
    // Finishes the pictures already admitted, then joins the threads.
    ~RenderQueue();
    RenderQueue(const RenderQueue&) = delete;
    RenderQueue& operator=(const RenderQueue&) = delete;

    // A place for a picture of pixels asked by client, or nullptr when the
    // queue, the budget or the client's share is full.
    std::unique_ptr<Admission> tryAdmit(const std::string& client, int64_t pixels);

    // Runs an admitted picture's work on one of the threads; work must not throw.
    void run(Admission& admission, std::function<void()> work);

    Load current() const;

private:
    void work();
    void release(const std::string& client, int64_t pixels, bool ran);

    const Limits m_limits;
    mutable std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::function<void()>> m_jobs;
    std::map<std::string, size_t> m_perClient;
    size_t m_unfinished = 0; // admitted, not yet drawn
    size_t m_running = 0;
    int64_t m_pixels = 0;
    uint64_t m_refused = 0;
    bool m_stopping = false;
    size_t m_workers = 0; // started and not yet returned
    std::condition_variable m_workersDone;
};

} // namespace mapserver
