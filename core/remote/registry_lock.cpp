/*
 * Implements the lock as a flag and a queue of callbacks, both under one short-lived mutex. A free
 * lock is taken without suspending; otherwise the coroutine's handler is queued, and unlock passes
 * ownership straight to the oldest one with the flag still set, so no try_lock can slip in
 * between.
 */
#include "core/remote/registry_lock.h"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <memory>

namespace korvel::remote {

namespace asio = boost::asio;

boost::asio::awaitable<void> RegistryLock::lock()
{
    if (try_lock())
        co_return;
    co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
        [](auto handler, RegistryLock* self) {
            // Tracked work keeps the waiter's execution context from running out of work while the
            // coroutine is suspended.
            auto executor = asio::prefer(asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked);
            // The handler can only be moved, but std::function needs a copyable callable, hence
            // the shared pointer.
            auto held = std::make_shared<decltype(handler)>(std::move(handler));
            auto resume = [held, executor] {
                auto run = [held] {
                    auto handler = std::move(*held);
                    handler();
                };
                asio::post(executor, std::move(run));
            };
            // Testing and queueing under one mutex matters: an unlock between them would see no
            // waiter, and this one would never be resumed.
            std::unique_lock guard(self->m_mutex);
            if (!self->m_locked) {
                // Freed between the first try and now.
                self->m_locked = true;
                guard.unlock();
                resume();
                return;
            }
            self->m_waiters.push_back(std::move(resume));
        },
        asio::use_awaitable, this);
}

bool RegistryLock::try_lock()
{
    std::lock_guard guard(m_mutex);
    if (m_locked)
        return false;
    m_locked = true;
    return true;
}

void RegistryLock::unlock()
{
    std::function<void()> next;
    {
        std::lock_guard guard(m_mutex);
        if (m_waiters.empty()) {
            m_locked = false;
            return;
        }
        // The lock stays taken: it now belongs to the first waiter.
        next = std::move(m_waiters.front());
        m_waiters.pop_front();
    }
    // Called with the mutex released; it only posts, so the waiter's code doesn't run inside
    // unlock.
    next();
}

}
