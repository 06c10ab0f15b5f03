/*
 * Passes one answer from the thread that delivers it to a waiter that blocks or suspends. Both
 * kinds of waiter share the mutex-guarded answer and delivered flag; a blocked thread is woken by
 * the condition variable, a coroutine by a waker that cancels its timer.
 */
#include "core/remote/answer_slot.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace korvel::remote {

namespace asio = boost::asio;

namespace {

// Runs on a strand of its own, so the waker (posted to the same strand) cannot cancel the timer
// between registering and starting the wait. A free coroutine taking its state by value: g++ 12
// mishandles coroutine lambdas with captures.
asio::awaitable<std::optional<PromptAnswer>> wait_on_strand(
    std::shared_ptr<AnswerSlot> slot, AnswerSlot::Clock::time_point deadline)
{
    auto strand = co_await asio::this_coro::executor;
    auto timer = std::make_shared<asio::steady_timer>(strand, deadline);
    // The waker may run on any thread, so it only posts the cancel to the strand; its copy of the
    // pointer keeps the timer alive until then.
    bool waiting = slot->set_waker([strand, timer] { asio::post(strand, [timer] { timer->cancel(); }); });
    // as_tuple returns the cancel error as a value, so a wake and a timeout both go on to take().
    if (waiting)
        co_await timer->async_wait(asio::as_tuple(asio::use_awaitable));
    slot->set_waker(nullptr);
    co_return slot->take();
}

}

bool AnswerSlot::deliver(PromptAnswer answer)
{
    std::function<void()> waker;
    {
        std::lock_guard lock(m_mutex);
        if (m_has_delivered)
            return false;
        m_has_delivered = true;
        m_answer = std::move(answer);
        waker = std::move(m_waker);
        m_waker = nullptr;
    }
    // The waker is called after the lock is released, so it may use the slot without deadlock.
    m_delivered.notify_all();
    if (waker)
        waker();
    return true;
}

std::optional<PromptAnswer> AnswerSlot::wait_until(Clock::time_point deadline)
{
    std::unique_lock lock(m_mutex);
    // The predicate covers an answer delivered before the wait began, and spurious wakeups.
    m_delivered.wait_until(lock, deadline, [this] { return m_has_delivered; });
    return std::exchange(m_answer, std::nullopt);
}

asio::awaitable<std::optional<PromptAnswer>> AnswerSlot::async_wait_until(
    std::shared_ptr<AnswerSlot> slot, Clock::time_point deadline)
{
    auto executor = co_await asio::this_coro::executor;
    auto answer = co_await asio::co_spawn(
        asio::make_strand(executor), wait_on_strand(std::move(slot), deadline), asio::use_awaitable);
    co_return answer;
}

bool AnswerSlot::set_waker(std::function<void()> waker)
{
    std::lock_guard lock(m_mutex);
    // Clearing with nullptr is accepted even after delivery.
    if (m_has_delivered && waker)
        return false;
    m_waker = std::move(waker);
    return true;
}

std::optional<PromptAnswer> AnswerSlot::take()
{
    std::lock_guard lock(m_mutex);
    return std::exchange(m_answer, std::nullopt);
}

}
