#include "shell/hosts/serve/blocking_reads.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <optional>
#include <thread>

namespace korvel::shell::serve {

using Clock = std::chrono::steady_clock;

struct BlockingReads::Deliver::Shared {
    std::mutex mutex;
    std::condition_variable wake;  // A read waits, or the reads stop.
    std::condition_variable watch; // For the watcher: the reads that count may have changed.
    std::deque<std::function<void(Deliver const&)>> jobs;
    std::list<Clock::time_point> running; // When each read under way began.
    Post post;
    ReadLimits limits;
    std::size_t threads { 0 };
    // Threads that wait for a read, and those started for one that have not taken it yet.
    std::size_t idle { 0 };
    bool watching { false };
    bool stopped { false };

    static Deliver deliver_for(std::shared_ptr<Shared> shared) { return Deliver(std::move(shared)); }
};

namespace {

using Shared = BlockingReads::Deliver::Shared;

void read_thread(std::shared_ptr<Shared> shared);

// Starts threads for the reads that wait while fewer than `limits.threads` reads run without being
// hung. Answers when to look again: when the oldest read that still counts will be taken for hung,
// if a read waits on it.
std::optional<Clock::time_point> start_threads_locked(std::shared_ptr<Shared> const& shared)
{
    auto& state = *shared;
    while (state.jobs.size() > state.idle && state.threads < state.limits.most_threads) {
        auto hung_before = Clock::now() - state.limits.stuck_after;
        std::size_t counting = state.idle;
        auto oldest = Clock::time_point::max();
        for (auto started : state.running) {
            if (started > hung_before) {
                ++counting;
                oldest = std::min(oldest, started);
            }
        }
        if (counting >= state.limits.threads)
            return (oldest == Clock::time_point::max() ? Clock::now() : oldest) + state.limits.stuck_after;
        ++state.threads;
        ++state.idle;
        // Detached: the threads share only this state with the host, and end once it stops.
        std::thread(read_thread, shared).detach();
    }
    return std::nullopt;
}

// Looks again whenever a read may have come to count as hung, while reads wait.
void watch(std::shared_ptr<Shared> shared)
{
    std::unique_lock lock(shared->mutex);
    while (!shared->stopped) {
        if (auto again = start_threads_locked(shared))
            shared->watch.wait_until(lock, *again);
        else
            shared->watch.wait(lock);
    }
}

void read_thread(std::shared_ptr<Shared> shared)
{
    auto const deliver = Shared::deliver_for(shared);
    std::unique_lock lock(shared->mutex);
    // Counted idle by whoever started it.
    while (true) {
        // A thread more than the reads that run at once has nothing to wait for: the reads it was
        // started beside are hung, and a new thread is quickly made when one is needed.
        shared->wake.wait(lock, [&] {
            return shared->stopped || !shared->jobs.empty() || shared->threads > shared->limits.threads;
        });
        if (shared->stopped)
            return;
        --shared->idle;
        if (shared->jobs.empty()) {
            --shared->threads;
            return;
        }
        auto next = std::move(shared->jobs.front());
        shared->jobs.pop_front();
        auto started = shared->running.insert(shared->running.end(), Clock::now());
        lock.unlock();
        next(deliver);
        next = nullptr;
        lock.lock();
        shared->running.erase(started);
        ++shared->idle;
    }
}

}

BlockingReads::BlockingReads(ReadLimits limits, Post post)
    : m_shared(std::make_shared<Deliver::Shared>())
{
    limits.threads = std::max<std::size_t>(limits.threads, 1);
    limits.most_threads = std::max(limits.most_threads, limits.threads);
    m_shared->limits = limits;
    m_shared->post = std::move(post);
}

BlockingReads::~BlockingReads()
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->stopped = true;
    m_shared->jobs.clear();
    m_shared->post = nullptr;
    m_shared->wake.notify_all();
    m_shared->watch.notify_all();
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
    if (!start_threads_locked(m_shared))
        return;
    // Every read that counts is under way: the read waits until one ends or is taken for hung.
    if (!m_shared->watching) {
        m_shared->watching = true;
        std::thread(watch, m_shared).detach();
    }
    m_shared->watch.notify_one();
}

std::size_t BlockingReads::threads() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->threads;
}

}
