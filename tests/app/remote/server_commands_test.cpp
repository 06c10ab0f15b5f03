#include "app/remote/remote_state.h"
#include "core/remote/sftp/keyring.h"
#include "tests/app/command_harness.h"
#include "tests/support/fake_connector.h"
#include "tests/support/temp_dir.h"

#include <algorithm>
#include <map>

using namespace korvel;
using namespace std::chrono_literals;

namespace {

class MemoryKeyring final : public remote::sftp::Keyring {
public:
    std::optional<std::string> get(std::string const& account) override
    {
        auto found = entries.find(account);
        return found == entries.end() ? std::nullopt : std::optional(found->second);
    }
    bool set(std::string const& account, std::string const& password) override
    {
        entries[account] = password;
        return true;
    }
    void remove(std::string const& account) override { entries.erase(account); }

    std::map<std::string, std::string> entries;
};

Json failure(std::string code, std::string message)
{
    return Json { { "code", std::move(code) }, { "message", std::move(message) } };
}

class ServerCommands : public test::HomeTest {
protected:
    void SetUp() override
    {
        test::HomeTest::SetUp();
        harness.state().servers = std::make_shared<RemoteState>(AppPrompter::create(harness.app()), std::nullopt, fake, &keyring, home());
    }

    test::Answer connect(std::string const& url) { return harness.call("remote_connect", Json { { "url", url } }); }
    std::vector<std::string> listed()
    {
        auto answer = harness.call("remote_connected");
        EXPECT_TRUE(answer.ok);
        auto list = answer.value.get<std::vector<std::string>>();
        std::sort(list.begin(), list.end());
        return list;
    }
    std::vector<Json> announcements()
    {
        std::vector<Json> sent;
        for (auto& emitted : harness.app().emitted())
            if (emitted.event == "servers-changed")
                sent.push_back(emitted.payload);
        return sent;
    }

    test::CommandHarness harness;
    std::shared_ptr<test::FakeConnector> fake { std::make_shared<test::FakeConnector>() };
    MemoryKeyring keyring;
};

TEST_F(ServerCommands, ConnectAnswersTheStartFolder)
{
    struct Case {
        char const* url;
        char const* answer;
    };
    for (auto [url, answer] : std::initializer_list<Case> {
             { "sftp://build", "sftp://deploy@build/home/deploy" },
             { "sftp://build/~", "sftp://deploy@build/home/deploy" },
             { "sftp://build:2222/~/src", "sftp://deploy@build:2222/home/deploy/src" },
             { "sftp://deploy@build/var/log", "sftp://deploy@build/var/log" },
             { "sftp://build/", "sftp://deploy@build/" },
             { "sftp://build/~x", "sftp://deploy@build/~x" },
             { "sftp://build/~/..", "sftp://deploy@build/" },
         }) {
        SCOPED_TRACE(url);
        auto answered = connect(url);
        EXPECT_TRUE(answered.ok);
        EXPECT_EQ(answered.value, Json(answer));
    }
    fake->home = "/srv/data//";
    auto trimmed = connect("sftp://alice@other/~/in");
    EXPECT_EQ(trimmed.value, Json("sftp://alice@other/srv/data/in"));

    EXPECT_EQ(connect("sftp://").value, failure("other", "\u201csftp://\u201d is not a server location"));
    EXPECT_EQ(connect("sftp://bob:secret@build").value, failure("other", remote::password_in_location_text));
}

TEST_F(ServerCommands, AUserlessConnectionIsFiledUnderItsUser)
{
    EXPECT_EQ(connect("sftp://build").value, Json("sftp://deploy@build/home/deploy"));
    EXPECT_EQ(listed(), std::vector<std::string> { "sftp://deploy@build" });
    EXPECT_EQ(announcements(), std::vector<Json> { Json { "sftp://deploy@build" } });

    // Again without user: a fresh connection answers, then goes; the filed one stays.
    fake->home = "/home/fresh";
    EXPECT_EQ(connect("sftp://build").value, Json("sftp://deploy@build/home/fresh"));
    EXPECT_EQ(fake->attempts(), 2);
    EXPECT_EQ(listed(), std::vector<std::string> { "sftp://deploy@build" });
    EXPECT_EQ(announcements().size(), 1u);
    EXPECT_EQ(connect("sftp://deploy@build/~").value, Json("sftp://deploy@build/home/deploy"));
    EXPECT_EQ(fake->attempts(), 2);
}

TEST_F(ServerCommands, ServersChangedFollowsTheConnectedList)
{
    // A failed first connection leaves the list empty: nothing is sent.
    fake->fail_next(Error::other("The connection to \u201cbuild\u201d failed: refused"));
    EXPECT_EQ(connect("sftp://deploy@build").value, failure("other", "The connection to \u201cbuild\u201d failed: refused"));
    EXPECT_TRUE(announcements().empty());

    connect("sftp://deploy@build");
    connect("sftp://deploy@alpha");
    connect("sftp://deploy@alpha/again");
    EXPECT_EQ(announcements(), (std::vector<Json> { Json { "sftp://deploy@build" }, Json { "sftp://deploy@alpha", "sftp://deploy@build" } }));

    // The connection of build dies and its reconnection fails: the list goes without it.
    auto session = harness.state().servers->remotes.slot_for("sftp://deploy@build")->session;
    fake->kill(*session);
    fake->fail_next(Error::cancelled());
    EXPECT_EQ(connect("sftp://deploy@build").value, failure("cancelled", "The operation was cancelled"));
    EXPECT_EQ(announcements().back(), Json { "sftp://deploy@alpha" });

    auto disconnected = harness.call("remote_disconnect", Json { { "url", "sftp://deploy@alpha" } });
    EXPECT_TRUE(disconnected.ok);
    EXPECT_EQ(disconnected.value, Json(nullptr));
    EXPECT_EQ(announcements().back(), Json::array());
    auto count = announcements().size();
    // Not connected: no error, and the unchanged list is not sent again.
    EXPECT_EQ(harness.call("remote_disconnect", Json { { "url", "sftp://nobody" } }).value, Json(nullptr));
    EXPECT_EQ(announcements().size(), count);
    EXPECT_EQ(harness.call("remote_disconnect", Json { { "url", "nowhere" } }).value,
        failure("other", "\u201cnowhere\u201d is not a server location"));
}

TEST_F(ServerCommands, DisconnectWaitsForAConnectionInProgress)
{
    fake->shut_gate();
    auto connecting = std::make_shared<test::RecordingSink>();
    harness.dispatch("remote_connect", Json { { "url", "sftp://deploy@build" } }, connecting);
    for (int i = 0; i < 400 && fake->waiting() == 0; ++i)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(listed(), std::vector<std::string> { });
    auto disconnecting = std::make_shared<test::RecordingSink>();
    harness.dispatch("remote_disconnect", Json { { "url", "sftp://deploy@build" } }, disconnecting);
    // It cannot end while the gate holds the attempt; that it waited for the attempt shows below:
    // the session the attempt made is the one it closes, and nothing stays listed.
    EXPECT_EQ(disconnecting->count(), 0u);
    fake->open_gate();
    EXPECT_TRUE(disconnecting->wait().ok);
    EXPECT_EQ(connecting->wait().value, Json("sftp://deploy@build/home/deploy"));
    EXPECT_EQ(fake->closes(), 1);
    EXPECT_EQ(listed(), std::vector<std::string> { });
}

TEST_F(ServerCommands, DeleteReportsEachFailureInOrder)
{
    auto remove = [&](std::vector<std::string> paths) { return harness.call("remote_delete", Json { { "paths", paths } }); };
    EXPECT_EQ(remove({ }).value, Json::array());

    auto local = remove({ "/tmp/x" });
    EXPECT_EQ(local.value, (Json { { { "path", "/tmp/x" }, { "message", "\u201c/tmp/x\u201d is not a server location" } } }));
    EXPECT_EQ(fake->attempts(), 0);

    // Unreachable: one attempt per item.
    fake->fail_next(Error::other("unreachable"));
    fake->fail_next(Error::other("unreachable"));
    auto unreachable = remove({ "sftp://gone/a", "sftp://gone/b" });
    EXPECT_EQ(unreachable.value, (Json { { { "path", "sftp://gone/a" }, { "message", "unreachable" } },
                                      { { "path", "sftp://gone/b" }, { "message", "unreachable" } } }));
    EXPECT_EQ(fake->attempts(), 2);

    // Once the user said no, the server's other items are not asked about again.
    for (auto refusal : { Error::cancelled(), Error::other("Not connected to \u201cbox\u201d.") }) {
        SCOPED_TRACE(refusal.message());
        auto before = fake->attempts();
        fake->fail_next(refusal);
        auto refused = remove({ "sftp://box/a", "sftp://box/b", "/local" });
        ASSERT_EQ(refused.value.size(), 3u);
        EXPECT_EQ(refused.value[0], (Json { { "path", "sftp://box/a" }, { "message", refusal.message() } }));
        EXPECT_EQ(refused.value[1], (Json { { "path", "sftp://box/b" }, { "message", refusal.message() } }));
        EXPECT_EQ(refused.value[2]["path"], "/local");
        EXPECT_EQ(fake->attempts(), before + 1);
    }
}

TEST_F(ServerCommands, ForgetPasswordRemovesTheAccountOfTheResolvedServer)
{
    temp().write_file("home/.ssh/config", "Host box\n  HostName box.example.org\n  User admin\n  Port 2200\n");
    keyring.entries = { { "admin@box.example.org:2200", "a" }, { "bob@box.example.org:22", "b" }, { "keep@box.example.org:2200", "c" } };
    EXPECT_EQ(harness.call("forget_password", Json { { "url", "sftp://box" } }).value, Json(nullptr));
    EXPECT_EQ(harness.call("forget_password", Json { { "url", "sftp://bob@box:22/x" } }).value, Json(nullptr));
    EXPECT_EQ(harness.call("forget_password", Json { { "url", "sftp://nobody@box" } }).value, Json(nullptr));
    EXPECT_EQ(keyring.entries, (std::map<std::string, std::string> { { "keep@box.example.org:2200", "c" } }));
    EXPECT_EQ(harness.call("forget_password", Json { { "url", "box" } }).value,
        failure("other", "\u201cbox\u201d is not a server location"));
}

}
