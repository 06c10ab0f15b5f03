#include "core/remote/registry.h"
#include "tests/support/fake_connector.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <future>
#include <thread>

namespace korvel::remote {
namespace {

using namespace std::chrono_literals;

// Two threads run one io_context, so a waiting request and a new one can overlap.
class Loop {
public:
    Loop()
    {
        for (auto& thread : m_threads)
            thread = std::thread([this] { m_io.run(); });
    }
    ~Loop()
    {
        m_work.reset();
        for (auto& thread : m_threads)
            thread.join();
    }

    template<typename T>
    std::future<T> spawn(boost::asio::awaitable<T> task)
    {
        auto promise = std::make_shared<std::promise<T>>();
        auto future = promise->get_future();
        boost::asio::co_spawn(m_io, fulfil(promise, std::move(task)), boost::asio::detached);
        return future;
    }

private:
    template<typename T>
    static boost::asio::awaitable<void> fulfil(std::shared_ptr<std::promise<T>> promise, boost::asio::awaitable<T> task)
    {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            promise->set_value();
        } else {
            promise->set_value(co_await std::move(task));
        }
    }

    boost::asio::io_context m_io;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> m_work { m_io.get_executor() };
    std::thread m_threads[2];
};

RemoteUrl url(std::string_view text)
{
    auto parsed = RemoteUrl::parse(text);
    EXPECT_FALSE(parsed.is_error()) << text;
    return parsed.is_error() ? RemoteUrl { } : parsed.release_value();
}

class Registry : public testing::Test {
protected:
    std::future<Result<SftpSession>> connect(std::string_view text)
    {
        return loop.spawn(connect_remote(nullptr, remotes, url(text)));
    }
    SftpSession connected(std::string_view text)
    {
        auto result = connect(text).get();
        EXPECT_FALSE(result.is_error()) << (result.is_error() ? result.error().message() : "");
        return result.is_error() ? nullptr : result.release_value();
    }
    std::vector<std::string> listed() const
    {
        auto list = remotes.connected();
        std::sort(list.begin(), list.end());
        return list;
    }
    void wait_until_waiting(int count)
    {
        for (int i = 0; i < 400 && fake->waiting() < count; ++i)
            std::this_thread::sleep_for(5ms);
        ASSERT_EQ(fake->waiting(), count);
    }

    std::shared_ptr<test::FakeConnector> fake { std::make_shared<test::FakeConnector>() };
    Remotes remotes { "/home/me", fake };
    Loop loop;
};

TEST_F(Registry, RequestsAtTheSameMomentShareOneConnection)
{
    fake->delay = 100ms;
    auto first = connect("sftp://build/src");
    auto second = connect("sftp://build/var/log");
    auto a = first.get();
    auto b = second.get();
    ASSERT_FALSE(a.is_error());
    ASSERT_FALSE(b.is_error());
    EXPECT_EQ(a.value(), b.value());
    EXPECT_EQ(fake->attempts(), 1);
    EXPECT_EQ(listed(), std::vector<std::string> { "sftp://build" });
}

TEST_F(Registry, PortsAndUsersAsWrittenAreSeparateServers)
{
    std::vector<SftpSession> sessions;
    for (auto text : { "sftp://build", "sftp://build:22", "sftp://deploy@build", "sftp://deploy@build:22/x" })
        sessions.push_back(connected(text));
    EXPECT_EQ(fake->attempts(), 4);
    for (std::size_t i = 0; i < sessions.size(); ++i)
        for (std::size_t j = i + 1; j < sessions.size(); ++j)
            EXPECT_NE(sessions[i], sessions[j]);
    // Asked again, each reuses its own.
    EXPECT_EQ(connected("sftp://build:22/y"), sessions[1]);
    EXPECT_EQ(fake->attempts(), 4);
    EXPECT_EQ(listed(), (std::vector<std::string> { "sftp://build", "sftp://build:22", "sftp://deploy@build", "sftp://deploy@build:22" }));
}

TEST_F(Registry, AServerBusyConnectingIsUnlistedAndQueuesTheNextRequest)
{
    auto other = connected("sftp://other");
    fake->shut_gate();
    auto first = connect("sftp://build");
    wait_until_waiting(1);
    auto second = connect("sftp://build/x");
    EXPECT_EQ(second.wait_for(100ms), std::future_status::timeout);
    EXPECT_EQ(listed(), std::vector<std::string> { "sftp://other" });
    EXPECT_EQ(fake->attempts(), 2);

    fake->open_gate();
    auto a = first.get();
    auto b = second.get();
    ASSERT_FALSE(a.is_error());
    ASSERT_FALSE(b.is_error());
    EXPECT_EQ(a.value(), b.value());
    EXPECT_EQ(fake->attempts(), 2);
    EXPECT_EQ(listed(), (std::vector<std::string> { "sftp://build", "sftp://other" }));
}

TEST_F(Registry, ADeadSessionIsReplacedAndAFailureTriesAgainNextTime)
{
    auto first = connected("sftp://build");
    fake->kill(*first);
    EXPECT_EQ(listed(), std::vector<std::string> { });

    // The failed attempt keeps the dead session, unlisted; the next one replaces it.
    fake->fail_next(Error::other("unreachable"));
    auto failed = connect("sftp://build").get();
    ASSERT_TRUE(failed.is_error());
    EXPECT_EQ(failed.error().message(), "unreachable");
    EXPECT_EQ(listed(), std::vector<std::string> { });

    auto second = connected("sftp://build");
    EXPECT_NE(second, first);
    EXPECT_EQ(fake->attempts(), 3);
    EXPECT_EQ(listed(), std::vector<std::string> { "sftp://build" });
}

TEST_F(Registry, ALocationWithAPasswordIsRefusedBeforeAnything)
{
    auto refused = connect("sftp://bob:secret@build/x").get();
    ASSERT_TRUE(refused.is_error());
    EXPECT_EQ(refused.error().kind(), ErrorKind::Other);
    EXPECT_EQ(refused.error().message(), password_in_location_text);
    EXPECT_EQ(refused.error().message().find("secret"), std::string::npos);
    EXPECT_EQ(fake->attempts(), 0);
    EXPECT_EQ(remotes.take_slot("sftp://bob:secret@build"), nullptr);
}

TEST_F(Registry, RekeyingFilesTheSessionUnderItsUser)
{
    auto first = connected("sftp://build");
    loop.spawn(rekey_remote(remotes, url("sftp://build"), first)).get();
    EXPECT_EQ(listed(), std::vector<std::string> { "sftp://deploy@build" });

    // A user-less location connects anew; re-filing keeps the open session already there.
    auto fresh = connected("sftp://build/tmp");
    EXPECT_NE(fresh, first);
    EXPECT_EQ(fake->attempts(), 2);
    loop.spawn(rekey_remote(remotes, url("sftp://build"), fresh)).get();
    EXPECT_EQ(listed(), std::vector<std::string> { "sftp://deploy@build" });
    EXPECT_EQ(connected("sftp://deploy@build/x"), first);
    EXPECT_EQ(fake->attempts(), 2);
}

TEST_F(Registry, DisconnectingWaitsForTheAttemptAndClosesItsSession)
{
    // Unknown servers are nothing to do.
    loop.spawn(disconnect_remote(remotes, url("sftp://nobody"))).get();
    EXPECT_EQ(fake->closes(), 0);

    fake->shut_gate();
    auto connecting = connect("sftp://build");
    wait_until_waiting(1);
    auto disconnecting = loop.spawn(disconnect_remote(remotes, url("sftp://build")));
    EXPECT_EQ(disconnecting.wait_for(100ms), std::future_status::timeout);
    fake->open_gate();
    disconnecting.get();
    auto session = connecting.get();
    ASSERT_FALSE(session.is_error());
    EXPECT_EQ(fake->closes(), 1);
    EXPECT_FALSE(fake->is_open(*session.value()));
    EXPECT_EQ(listed(), std::vector<std::string> { });

    // The next request connects anew.
    connected("sftp://build");
    EXPECT_EQ(fake->attempts(), 2);
}

}
}
