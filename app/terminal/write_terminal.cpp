#include "app/terminal/write_terminal.h"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace korvel {

namespace asio = boost::asio;

boost::asio::awaitable<Result<void>> write_terminal(std::shared_ptr<pty::Pty> session, std::string bytes)
{
    // A completion handler rather than a lambda coroutine: g++ 12 destroys a coroutine lambda's
    // captures twice. The session stays referenced in this frame until the write is done.
    co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(Result<void>)>(
        [](auto handler, pty::Pty* target, std::string* input) {
            auto caller = asio::prefer(asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked);
            // The input thread keeps its callbacks copyable; the awaiting handler is move-only.
            auto waiting = std::make_shared<decltype(handler)>(std::move(handler));
            target->write_later(std::move(*input), [waiting, caller](Result<void> result) mutable {
                asio::dispatch(caller, [waiting, result = std::move(result)]() mutable {
                    std::move (*waiting)(std::move(result));
                });
            });
        },
        asio::use_awaitable, session.get(), &bytes);
}

}
