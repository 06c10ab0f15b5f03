#include "core/remote/sftp/reply_slot.h"

#include <boost/asio/associated_executor.hpp>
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

// Resumes the awaiting coroutine on its own executor, which counts as busy until then.
template<typename Handler>
std::function<void()> resumer(Handler handler)
{
    auto executor = asio::prefer(asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked);
    auto held = std::make_shared<Handler>(std::move(handler));
    return [held, executor] {
        auto run = [held] {
            auto handler = std::move(*held);
            handler();
        };
        asio::post(executor, std::move(run));
    };
}

}

void ReplySlot::fulfil(SftpResult<Packet> result)
{
    std::function<void()> resume;
    {
        std::lock_guard lock(m_mutex);
        assert(!m_result && "a reply slot filled twice");
        m_result.emplace(std::move(result));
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
    return std::exchange(m_result, std::nullopt);
}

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
    co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
        [](auto handler, ReplySlot* slot) {
            park(slot, resumer(std::move(handler)));
        },
        asio::use_awaitable, this);
    std::unique_lock lock(m_mutex);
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
        if (countdown->m_left > 0) {
            countdown->m_resume = std::move(resume);
            return;
        }
    }
    resume();
}

boost::asio::awaitable<void> ReplyCountdown::wait()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_left == 0)
            co_return;
    }
    co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
        [](auto handler, ReplyCountdown* countdown) {
            park(countdown, resumer(std::move(handler)));
        },
        asio::use_awaitable, this);
}

}
