/*
 * Makes sessions without a network: each attempt is counted and recorded, waits out the delay and
 * the gate, then takes the next queued failure or returns a session filled in from the URL.
 * Sessions are told apart by address, and kill() or close() marks an address as ended. The mutex
 * guards the containers, while the counters and the gate are atomics.
 */
#include "tests/support/fake_connector.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace korvel::test {

namespace asio = boost::asio;

Async<remote::SftpSession> FakeConnector::connect(remote::sftp::LoginSettings, remote::RemoteUrl url,
    std::shared_ptr<remote::Prompter>)
{
    ++m_attempts;
    {
        std::lock_guard lock(m_mutex);
        m_servers.push_back(url.server());
    }
    // No lock is held over a co_await, so a test can call the other methods while an attempt is
    // suspended here.
    asio::steady_timer timer(co_await asio::this_coro::executor);
    timer.expires_after(delay);
    co_await timer.async_wait(asio::use_awaitable);
    ++m_waiting;
    while (!m_gate_open) {
        timer.expires_after(std::chrono::milliseconds(5));
        co_await timer.async_wait(asio::use_awaitable);
    }
    --m_waiting;
    {
        std::lock_guard lock(m_mutex);
        // Looked at only after the waits, so attempts that overlap use up the failures in the
        // order they get here, not the order they started.
        if (!m_failures.empty()) {
            auto error = std::move(m_failures.front());
            m_failures.pop_front();
            co_return error;
        }
    }
    auto session = std::make_shared<remote::sftp::Sftp>();
    session->root = url.with_path("/");
    session->user = url.user ? *url.user : user;
    session->home = home;
    session->host_name = url.host;
    session->port = url.port ? *url.port : 22;
    std::lock_guard lock(m_mutex);
    m_made.push_back(session);
    co_return remote::SftpSession(std::move(session));
}

bool FakeConnector::is_open(remote::sftp::Sftp const& session) const
{
    std::lock_guard lock(m_mutex);
    return !m_closed.contains(&session);
}

void FakeConnector::close(remote::sftp::Sftp const& session)
{
    ++m_closes;
    kill(session);
}

void FakeConnector::kill(remote::sftp::Sftp const& session)
{
    std::lock_guard lock(m_mutex);
    m_closed.insert(&session);
}

std::vector<std::string> FakeConnector::servers_tried() const
{
    std::lock_guard lock(m_mutex);
    return m_servers;
}

void FakeConnector::fail_next(Error error)
{
    std::lock_guard lock(m_mutex);
    m_failures.push_back(std::move(error));
}

}
