#include "shell/hosts/serve/blocking_reads.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace korvel::shell::serve {

struct BlockingReads::Deliver::Shared {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void(Deliver const&)>> jobs;
    Post post;
    std::size_t threads { 0 };
    std::size_t idle { 0 };
    std::size_t limit { 1 };
    bool stopped { false };
};

namespace {

using Shared = BlockingReads::Deliver::Shared;

}

BlockingReads::BlockingReads(std::size_t threads, Post post)
    : m_shared(std::make_shared<Deliver::Shared>())
{
    m_shared->limit = threads == 0 ? 1 : threads;
    m_shared->post = std::move(post);
}

BlockingReads::~BlockingReads()
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->stopped = true;
    m_shared->jobs.clear();
    m_shared->post = nullptr;
    m_shared->wake.notify_all();
}

void BlockingReads::Deliver::operator()(std::function<void()> done) const
{
    std::lock_guard lock(m_shared->mutex);
    if (!m_shared->stopped)
        m_shared->post(std::move(done));
}

void BlockingReads::run(std::function<void(Deliver const&)> job)
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->jobs.push_back(std::move(job));
    m_shared->wake.notify_one();
    // An idle thread woken for an earlier job counts as idle until it takes it.
    if (m_shared->jobs.size() <= m_shared->idle || m_shared->threads >= m_shared->limit)
        return;
    ++m_shared->threads;
    // Detached: the threads share only this state with the host, and end once it stops.
    std::thread([shared = m_shared] {
        Deliver deliver(shared);
        std::unique_lock lock(shared->mutex);
        while (true) {
            ++shared->idle;
            shared->wake.wait(lock, [&] { return shared->stopped || !shared->jobs.empty(); });
            --shared->idle;
            if (shared->stopped)
                return;
            auto next = std::move(shared->jobs.front());
            shared->jobs.pop_front();
            lock.unlock();
            next(deliver);
            next = nullptr;
            lock.lock();
        }
    }).detach();
}

}
