#pragma once

#include "app/jobs/decision_queue.h"
#include "core/ops/job_records.h"
#include "core/util/thread_set.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace korvel {

// One running job as the commands reach it: where its answers go and its cancel flag. Dropping
// it closes the queue, so a job still waiting for an answer wakes with cancel.
class JobEntry {
public:
    JobEntry(std::shared_ptr<DecisionQueue> answers, std::shared_ptr<std::atomic<bool>> cancel)
        : m_answers(std::move(answers)), m_cancel(std::move(cancel)) { }
    JobEntry(JobEntry&&) = default;
    JobEntry& operator=(JobEntry&& other) noexcept
    {
        if (this != &other) {
            close();
            m_answers = std::move(other.m_answers);
            m_cancel = std::move(other.m_cancel);
        }
        return *this;
    }
    ~JobEntry() { close(); }

    void answer(ops::Decision decision) { m_answers->offer(decision); }
    void cancel()
    {
        m_cancel->store(true);
        m_answers->offer({ ops::Resolution::Cancel, false });
    }

private:
    void close()
    {
        if (m_answers)
            m_answers->close();
    }

    std::shared_ptr<DecisionQueue> m_answers;
    std::shared_ptr<std::atomic<bool>> m_cancel;
};

// The job table: every job that has started and not yet ended. The lock is held only to insert,
// look up or remove an entry; nothing waits while holding it.
class Jobs {
public:
    Jobs() = default;
    Jobs(Jobs const&) = delete;
    Jobs& operator=(Jobs const&) = delete;

    // The next id: 1 for the first job; never reused.
    std::uint64_t take_id() { return m_counter.fetch_add(1) + 1; }
    void insert(std::uint64_t id, JobEntry entry);
    void remove(std::uint64_t id);
    // Unknown or ended ids do nothing.
    void answer(std::uint64_t id, ops::Decision decision);
    void cancel(std::uint64_t id);

    // Starts a job's thread; the program joins it before the objects it uses go away. Throws
    // std::system_error as std::thread does.
    void start_thread(std::function<void()> body) { m_threads.start(std::move(body)); }
    // Cancels every job; their threads end on their own.
    void cancel_all();
    // Cancels every job and waits, at most `timeout`, for their threads to end, joining them.
    // Answers whether they all did.
    bool cancel_all_and_wait(std::chrono::milliseconds timeout);

private:
    std::mutex m_lock;
    std::map<std::uint64_t, JobEntry> m_table;
    std::atomic<std::uint64_t> m_counter { 0 };

    ThreadSet m_threads;
};

}
