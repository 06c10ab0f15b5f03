/*
 * Lets coroutines wait for answers that another thread delivers. A waiting coroutine is turned
 * into a function that posts it back to its own executor, and that function is parked in the slot
 * or countdown under its mutex. The last answer needed and a cancellation both try to take the
 * parked function, and the one that gets it wakes the coroutine. After waking, the coroutine looks
 * at the shared state again to learn whether the answer is there.
 */
#include "core/remote/sftp/reply_slot.h"

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <memory>
#include <utility>

namespace korvel::remote::sftp {

namespace asio = boost::asio;

namespace {

// Resumes the awaiting coroutine on its own executor, which counts as busy until then. The
// cancellation handler a wait installed goes before the coroutine resumes: it points at the wait.
template<typename Handler>
std::function<void()> resumer(Handler handler)
{
    // The executor and the cancellation slot are asked for before the handler is moved away below,
    // since both are found through it.
    auto executor = asio::prefer(asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked);
    auto cancel_slot = asio::get_associated_cancellation_slot(handler);
    // std::function needs something it can copy, while the handler can only be moved, so the
    // copies share one handler.
    auto held = std::make_shared<Handler>(std::move(handler));
    return [held, executor, cancel_slot]() mutable {
        auto run = [held, cancel_slot]() mutable {
            if (cancel_slot.is_connected())
                cancel_slot.clear();
            // The handler is taken out of the shared storage before it runs, as it may be called
            // only once.
            auto handler = std::move(*held);
            handler();
        };
        // Posting means that the thread delivering the answer never runs the coroutine's code
        // itself.
        asio::post(executor, std::move(run));
    };
}

// A cancelled awaiting coroutine (a stopped job) takes the resumption for itself and goes on
// without the answer; `take_resume` answers the resumption unless the answer came first.
template<typename Handler, typename Take>
void on_cancel(Handler const& handler, Take take_resume)
{
    auto cancel_slot = asio::get_associated_cancellation_slot(handler);
    if (!cancel_slot.is_connected())
        return;
    cancel_slot.assign([take_resume](asio::cancellation_type type) {
        if (type == asio::cancellation_type::none)
            return;
        // An empty function means the resumption was already taken, and the coroutine must not be
        // woken a second time.
        if (auto resume = take_resume())
            resume();
    });
}

}

void ReplySlot::fulfil(SftpResult<Packet> result)
{
    std::function<void()> resume;
    {
        std::lock_guard lock(m_mutex);
        assert(!m_result && "a reply slot filled twice");
        m_result.emplace(std::move(result));
        // The result is stored and the resumption taken under one lock, so a coroutine that wakes
        // finds the answer in place. The call itself comes after the lock is released.
        resume = std::move(m_resume);
    }
    if (resume)
        resume();
}

bool ReplySlot::ready() const
{
    std::lock_guard lock(m_mutex);
    return m_result.has_value();
}

std::optional<SftpResult<Packet>> ReplySlot::try_take()
{
    std::lock_guard lock(m_mutex);
    // The exchange empties the slot, so the answer is handed out once and ready() is false
    // afterwards.
    return std::exchange(m_result, std::nullopt);
}

// The answer can arrive between the first look in wait() and this point. Checking and storing
// under one lock closes that gap: either fulfil() finds the resumption, or the answer is seen here
// and the coroutine is resumed right away.
void ReplySlot::park(ReplySlot* slot, std::function<void()> resume)
{
    {
        std::lock_guard lock(slot->m_mutex);
        if (!slot->m_result) {
            slot->m_resume = std::move(resume);
            return;
        }
    }
    resume();
}

SftpAsync<Packet> ReplySlot::wait()
{
    // An answer already there needs no trip through the executor.
    if (auto ready = try_take())
        co_return std::move(*ready);
    // A stopped job waits for no answer, also not for those of its clean-up.
    if ((co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none)
        co_return AbandonedFailure { };
    co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
        [](auto handler, ReplySlot* slot) {
            // The cancellation handler is installed first, because the next step moves the handler
            // it is attached to.
            on_cancel(handler, [slot]() -> std::function<void()> {
                std::lock_guard lock(slot->m_mutex);
                return std::exchange(slot->m_resume, nullptr);
            });
            park(slot, resumer(std::move(handler)));
        },
        asio::use_awaitable, this);
    std::unique_lock lock(m_mutex);
    // No result after waking means that a cancellation took the resumption. An answer that slipped
    // in before this lock is still returned.
    if (!m_result)
        co_return AbandonedFailure { };
    auto result = std::move(*m_result);
    m_result.reset();
    lock.unlock();
    co_return result;
}

void ReplyCountdown::arrive()
{
    std::function<void()> resume;
    {
        std::lock_guard lock(m_mutex);
        assert(m_left > 0 && "more answers than requests");
        // Only the step to zero takes the resumption: with a count of 3, the first two arrivals
        // leave 2 and 1 and wake nobody.
        if (--m_left == 0)
            resume = std::move(m_resume);
    }
    if (resume)
        resume();
}

void ReplyCountdown::park(ReplyCountdown* countdown, std::function<void()> resume)
{
    {
        std::lock_guard lock(countdown->m_mutex);
        // Same rule as for a single slot: the count is checked and the resumption stored under one
        // lock, so the last arrival cannot fall in between.
        if (countdown->m_left > 0) {
            countdown->m_resume = std::move(resume);
            return;
        }
    }
    resume();
}

boost::asio::awaitable<bool> ReplyCountdown::wait()
{
    {
        std::lock_guard lock(m_mutex);
        // This comes before the cancellation check, so a finished countdown, or one that started
        // at 0, reports true even to a cancelled coroutine.
        if (m_left == 0)
            co_return true;
    }
    if ((co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none)
        co_return false;
    co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
        [](auto handler, ReplyCountdown* countdown) {
            on_cancel(handler, [countdown]() -> std::function<void()> {
                std::lock_guard lock(countdown->m_mutex);
                return std::exchange(countdown->m_resume, nullptr);
            });
            park(countdown, resumer(std::move(handler)));
        },
        asio::use_awaitable, this);
    std::lock_guard lock(m_mutex);
    // The count decides, not what caused the wake-up: if the last answer came just after a
    // cancellation, the result is still true.
    co_return m_left == 0;
}

}
