#include "render_queue.h"

RenderQueue::Admission::~Admission()
{
    queue_.Release(client_, pixels_, ran_);
}

RenderQueue::RenderQueue(const Limits& limits) : limits_(limits)
{
    for (size_t i = 0; i < limits_.threads; ++i)
        threads_.emplace_back([this] { Work(); });
}

RenderQueue::~RenderQueue()
{
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    ready_.notify_all();
    for (std::thread& t : threads_)
        t.join();
}

std::unique_ptr<RenderQueue::Admission> RenderQueue::TryAdmit(const std::string& client,
                                                              int64_t pixels)
{
    const std::lock_guard lock(mutex_);
    size_t& share = perClient_[client];
    if (unfinished_ >= limits_.threads + limits_.maxWaiting ||
        pixels_ + pixels > limits_.pixelBudget || share >= limits_.perClient) {
        if (share == 0)
            perClient_.erase(client);
        ++refused_;
        return nullptr;
    }
    ++share;
    ++unfinished_;
    pixels_ += pixels;
    return std::unique_ptr<Admission>(new Admission(*this, client, pixels));
}

void RenderQueue::Run(Admission& admission, std::function<void()> work)
{
    {
        const std::lock_guard lock(mutex_);
        admission.ran_ = true;
        jobs_.push_back(std::move(work));
    }
    ready_.notify_one();
}

void RenderQueue::Release(const std::string& client, int64_t pixels, bool ran)
{
    const std::lock_guard lock(mutex_);
    pixels_ -= pixels;
    // Work that ran gave its place back when it finished; a place never used is given back here.
    if (!ran)
        --unfinished_;
    const auto it = perClient_.find(client);
    if (it != perClient_.end() && --it->second == 0)
        perClient_.erase(it);
}

RenderQueue::Load RenderQueue::Current() const
{
    const std::lock_guard lock(mutex_);
    return {jobs_.size(), running_, pixels_, refused_};
}

void RenderQueue::Work()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty())
            return;
        std::function<void()> work = std::move(jobs_.front());
        jobs_.pop_front();
        ++running_;
        lock.unlock();
        work();
        lock.lock();
        --running_;
        --unfinished_;
    }
}
