#pragma once

#include "core/remote/prompt_answer.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace korvel::remote {

// The one-shot channel of one log-in question: one answer for one waiter, which gives up at a
// deadline on the steady clock. The waiter is either a coroutine, which suspends without holding
// its thread, or a thread that may block (a connection's I/O thread). Safe to use from any thread.
class AnswerSlot {
public:
    using Clock = std::chrono::steady_clock;

    // False, dropping the answer, when the slot already took one.
    bool deliver(PromptAnswer answer);

    // Blocks the calling thread until the answer or the deadline; nothing when the deadline came first.
    std::optional<PromptAnswer> wait_until(Clock::time_point deadline);

    // The same for a coroutine on an Asio executor: it resumes there.
    static boost::asio::awaitable<std::optional<PromptAnswer>> async_wait_until(
        std::shared_ptr<AnswerSlot> slot, Clock::time_point deadline);

    // Registers how to wake a suspended waiter; false when the answer is already here.
    bool set_waker(std::function<void()> waker);
    std::optional<PromptAnswer> take();

private:
    std::mutex m_mutex;
    std::condition_variable m_delivered;
    std::optional<PromptAnswer> m_answer;
    bool m_has_delivered { false };
    std::function<void()> m_waker;
};

}
