#include "render_queue.h"

#include <QThreadPool>

namespace mapserver {

RenderQueue::Admission::~Admission()
{
    m_queue.release(m_client, m_pixels, m_ran);
}

// Qt spreads a large fill over its global pool's threads unless the painting thread is one of
// them. With every core already drawing a picture of its own, that only adds hand-offs and
// waits for a busy core (a few hairlines cost milliseconds), so the workers live in that pool,
// on places added to it for them.
RenderQueue::RenderQueue(const Limits& limits) : m_limits(limits), m_workers(limits.threads)
{
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setMaxThreadCount(pool->maxThreadCount() + static_cast<int>(m_limits.threads));
    for (size_t i = 0; i < m_limits.threads; ++i)
        pool->start([this] { work(); });
}

RenderQueue::~RenderQueue()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_ready.notify_all();
    std::unique_lock lock(m_mutex);
    m_workersDone.wait(lock, [this] { return m_workers == 0; });
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setMaxThreadCount(pool->maxThreadCount() - static_cast<int>(m_limits.threads));
}

std::unique_ptr<RenderQueue::Admission> RenderQueue::tryAdmit(const std::string& client,
                                                              int64_t pixels)
{
    const std::lock_guard lock(m_mutex);
    size_t& share = m_perClient[client];
    if (m_unfinished >= m_limits.threads + m_limits.maxWaiting ||
        m_pixels + pixels > m_limits.pixelBudget || share >= m_limits.perClient) {
        if (share == 0)
            m_perClient.erase(client);
        ++m_refused;
        return nullptr;
    }
    ++share;
    ++m_unfinished;
    m_pixels += pixels;
    return std::unique_ptr<Admission>(new Admission(*this, client, pixels));
}

void RenderQueue::run(Admission& admission, std::function<void()> work)
{
    {
        const std::lock_guard lock(m_mutex);
        admission.m_ran = true;
        m_jobs.push_back(std::move(work));
    }
    m_ready.notify_one();
}

void RenderQueue::release(const std::string& client, int64_t pixels, bool ran)
{
    const std::lock_guard lock(m_mutex);
    m_pixels -= pixels;
    // Work that ran gave its place back when it finished; a place never used is given back here.
    if (!ran)
        --m_unfinished;
    const auto it = m_perClient.find(client);
    if (it != m_perClient.end() && --it->second == 0)
        m_perClient.erase(it);
}

RenderQueue::Load RenderQueue::current() const
{
    const std::lock_guard lock(m_mutex);
    return {m_jobs.size(), m_running, m_pixels, m_refused};
}

void RenderQueue::work()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_ready.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
        if (m_jobs.empty()) {
            --m_workers;
            m_workersDone.notify_all();
            return;
        }
        std::function<void()> work = std::move(m_jobs.front());
        m_jobs.pop_front();
        ++m_running;
        lock.unlock();
        work();
        lock.lock();
        --m_running;
        --m_unfinished;
    }
}

} // namespace mapserver
