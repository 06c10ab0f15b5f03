#pragma once

#include "core/ops/job_records.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace korvel {

// The answers from the commands to one job thread. An answer that comes while no question waits
// is dropped, so a stray or doubled click never settles a later question unseen; a cancel is
// always kept, so that it also ends the next question at once.
class DecisionQueue {
public:
    // Offers an answer; never blocks.
    void offer(ops::Decision decision);
    // Marks a question as waiting; call before the question is sent, so a quick answer is kept.
    void begin_question();
    // Waits for the oldest answer; none once the queue is closed and empty.
    std::optional<ops::Decision> wait();
    // No answer can come any more: the job left the table.
    void close();

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<ops::Decision> m_decisions;
    bool m_waiting { false };
    bool m_closed { false };
};

}
