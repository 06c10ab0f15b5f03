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
    co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
        [](auto handler, ReplySlot* slot) {
            auto executor = asio::prefer(asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked);
            auto held = std::make_shared<decltype(handler)>(std::move(handler));
            park(slot, [held, executor] {
                auto run = [held] {
                    auto handler = std::move(*held);
                    handler();
                };
                asio::post(executor, std::move(run));
            });
        },
        asio::use_awaitable, this);
    std::lock_guard lock(m_mutex);
    co_return std::move(*m_result);
}

}
