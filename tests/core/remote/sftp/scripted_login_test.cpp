/*
 * Drives connect() against a scripted SSH server on the loopback address, whose options set the
 * accepted log-in methods, the key algorithms and the step at which it goes silent or hangs up. A
 * test starts a server, makes its host key known with trust(), queues replies in the fixture's
 * prompter and connects. It then compares the result with what the server and the prompter
 * recorded. Trust has to come before connect, or the host key question joins in; the last test
 * leaves it out to see that question.
 */
#include "core/remote/sftp/connect.h"
#include "core/util/scope_guard.h"
#include "tests/core/remote/sftp/connect_fixture.h"
#include "tests/support/agent_proxy.h"
#include "tests/support/scripted_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace korvel::remote::sftp {
namespace {

using namespace std::chrono_literals;
using namespace test_fixture;
using Step = test::ScriptedServerOptions::Step;
using Strings = std::vector<std::string>;

class ScriptedLoginTest : public ConnectTest {
protected:
    void trust(test::ScriptedServer const& server) { write_ssh_file("known_hosts", server.known_hosts_line()); }
    // Names the user and port in the location, so neither the ssh configuration nor the local user
    // name has a say in these log-ins.
    std::string at(test::ScriptedServer const& server, std::string const& user = "ann")
    {
        return "sftp://" + user + "@127.0.0.1:" + std::to_string(server.port());
    }
};

// One log-in: the server's script, the replies waiting in the prompter, and what must be seen on
// both sides afterwards.
struct LoginCase {
    char const* name;
    test::ScriptedServerOptions server;
    // Replies are used up in order. A question that finds none left counts as unanswered and ends
    // the log-in as cancelled.
    std::deque<std::optional<PasswordReply>> passwords;
    std::optional<std::string> error; // Nothing: logged in. "cancelled": the Cancelled kind.
    // What the server was asked, in order, as "method user". The "none" request comes first in
    // each case.
    Strings requests;
    // One entry for each keyboard-interactive round, holding the answers to that round's prompts.
    std::vector<Strings> answers;
    // One entry for each password question: false for the first, true when it is asked again.
    std::vector<bool> password_retries;
};

PasswordReply typed(char const* password) { return PasswordReply { password, false }; }

TEST_F(ScriptedLoginTest, MethodListsDecideTheSteps)
{
    // An agent with a key and an encrypted default key file: the cases that must not reach them
    // show it as no agent connection and no passphrase question.
    test::make_key(temp() / "agent_key");
    test::SshAgent agent;
    agent.add(temp() / "agent_key");
    test::AgentProxy proxy(agent.socket());
    test::make_key(ssh_dir() + "/id_ed25519", "ed25519", "phrase");

    // Each prompt comes with its echo flag. The typed password goes to the hidden prompt and the
    // echoing one gets an empty answer, so typing "pw" sends { "", "pw" }. That same "pw" already
    // served the password request, which is why the case expects a single question.
    auto code_and_password = std::vector<std::pair<std::string, bool>> { { "Code: ", true }, { "Password: ", false } };
    LoginCase cases[] = {
        { "none accepted", { .accept_none = true }, { }, std::nullopt, { "none ann" }, { }, { } },
        { "no usable method", { .methods = SSH_AUTH_METHOD_HOSTBASED }, { },
            "“127.0.0.1” only accepts keys, and none of yours was accepted for ann.", { "none ann" }, { }, { } },
        { "password only", { .methods = SSH_AUTH_METHOD_PASSWORD, .password = "pw" }, { typed("pw") }, std::nullopt,
            { "none ann", "password ann" }, { }, { false } },
        // The password request goes first even when only keyboard-interactive is named.
        { "keyboard-interactive, echo and hidden prompts",
            { .methods = SSH_AUTH_METHOD_INTERACTIVE, .prompts = code_and_password, .accepted_answers = { "", "pw" } },
            { typed("pw") }, std::nullopt, { "none ann", "password ann", "keyboard-interactive ann" }, { { "", "pw" } },
            { false } },
        { "password refused, keyboard-interactive listed",
            { .methods = SSH_AUTH_METHOD_PASSWORD | SSH_AUTH_METHOD_INTERACTIVE, .password = "other",
                .prompts = { { "Password: ", false } }, .accepted_answers = { "pw" } },
            { typed("pw") }, std::nullopt, { "none ann", "password ann", "keyboard-interactive ann" }, { { "pw" } },
            { false } },
        // Five sets of answers, and the reply to the fifth, which would let the user in, is not read.
        { "five rounds",
            { .methods = SSH_AUTH_METHOD_INTERACTIVE, .prompts = { { "Password: ", false } }, .rounds = 5,
                .accepted_answers = { "pw" } },
            { typed("pw") }, "cancelled", { "none ann", "password ann", "keyboard-interactive ann" },
            std::vector<Strings>(5, Strings { "pw" }), { false, true } },
        { "no answer", { .methods = SSH_AUTH_METHOD_PASSWORD, .password = "pw" }, { }, "cancelled", { "none ann" }, { },
            { false } },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScriptedServer server(c.server);
        trust(server);
        prompter->passwords = c.passwords;
        // The prompter lives through all the cases, so its records are emptied here; otherwise a
        // case would also see the questions of those before it.
        prompter->password_retries.clear();
        prompter->passphrase_retries.clear();
        // A passphrase question, if one came, would be declined and still leave its mark in
        // passphrase_retries.
        prompter->passphrases = { std::nullopt };
        // The proxy's count runs on over the cases, so each one compares it with the value from
        // before its own connect.
        int agent_connections = proxy.connections();

        auto sftp = connect(at(server));
        if (!c.error) {
            EXPECT_FALSE(sftp.is_error()) << sftp.error().message();
        } else if (*c.error == "cancelled") {
            // Reading error() needs a failed result, so an unexpected success stops the test here.
            ASSERT_TRUE(sftp.is_error());
            EXPECT_TRUE(sftp.error().is(ErrorKind::Cancelled)) << sftp.error().message();
        } else {
            ASSERT_TRUE(sftp.is_error());
            EXPECT_EQ(sftp.error().message(), *c.error);
        }
        EXPECT_EQ(server.requests(), c.requests);
        EXPECT_EQ(server.answers(), c.answers);
        EXPECT_EQ(prompter->password_retries, c.password_retries);
        // Only publickey in the list would reach the agent and the key files.
        EXPECT_EQ(proxy.connections(), agent_connections);
        EXPECT_TRUE(prompter->passphrase_retries.empty());
    }
}

TEST_F(ScriptedLoginTest, EveryExchangeHasALimit)
{
    struct Case {
        char const* name;
        Step step;
    };
    // The "none" request is accepted in each case, so past the log-in step no password or key is
    // involved and the silence is met at the step named.
    for (auto const& c : { Case { "log-in", Step::auth }, Case { "session channel", Step::channel },
             Case { "sftp subsystem", Step::subsystem }, Case { "sftp version", Step::sftp } }) {
        SCOPED_TRACE(c.name);
        test::ScriptedServer server({ .accept_none = true, .silent_at = c.step });
        trust(server);
        ConnectLimits limits;
        // Far below the default limit, so a step that ignored this setting would overrun the 5
        // seconds allowed below.
        limits.exchange = 300ms;
        auto started = std::chrono::steady_clock::now();
        auto sftp = connect(at(server), limits);
        ASSERT_TRUE(sftp.is_error());
        auto message = sftp.error().message();
        // Silence at the version exchange is reported as missing SFTP and the other steps as a
        // failed connection. A result of 0 from rfind(text, 0) means the message starts with that
        // text.
        if (c.step == Step::sftp)
            EXPECT_EQ(message.rfind("“127.0.0.1” does not offer SFTP: ", 0), 0u) << message;
        else
            EXPECT_EQ(message, "The connection to “127.0.0.1” failed: the server did not answer within 300 milliseconds");
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    }
}

TEST_F(ScriptedLoginTest, TimeSpentOnAQuestionIsNotCounted)
{
    test::ScriptedServer server({ .methods = SSH_AUTH_METHOD_PASSWORD, .password = "pw" });
    trust(server);
    ConnectLimits limits;
    limits.exchange = 300ms;
    // More than twice the exchange limit: if the 700 ms wait for the user counted against the 300
    // ms, this log-in would fail.
    prompter->password_delay = 700ms;
    prompter->passwords = { typed("pw") };
    auto sftp = connect(at(server), limits);
    EXPECT_FALSE(sftp.is_error()) << sftp.error().message();
}

TEST_F(ScriptedLoginTest, AServerHangingUpIsNoticedAtOnce)
{
    struct Case {
        char const* name;
        Step step;
        // Just the start is compared, since the rest of the message gives the cause.
        char const* message_start;
    };
    Case cases[] = {
        { "log-in", Step::auth, "The connection to “127.0.0.1” failed: " },
        { "session channel", Step::channel, "The connection to “127.0.0.1” failed: " },
        { "sftp subsystem", Step::subsystem, "The connection to “127.0.0.1” failed: " },
        { "sftp version", Step::sftp, "“127.0.0.1” does not offer SFTP: " },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScriptedServer server({ .accept_none = true, .hang_up_at = c.step });
        trust(server);
        auto started = std::chrono::steady_clock::now();
        // No limits are passed, so the default stays in force and an early return can come from
        // the hang-up alone.
        auto sftp = connect(at(server));
        ASSERT_TRUE(sftp.is_error());
        EXPECT_EQ(sftp.error().message().rfind(c.message_start, 0), 0u) << sftp.error().message();
        // Not the time-out: the exchange limit is 30 seconds.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    }
}

TEST_F(ScriptedLoginTest, RsaKeysSignWithSha2256WhenThatIsAllTheServerTakes)
{
    // The server refuses rsa-sha2-512 signatures: the key file and the agent's key must pick
    // rsa-sha2-256 from its list.
    auto file_key = ssh_dir() + "/id_rsa";
    auto agent_key = temp() / "agent_rsa";
    test::make_key(file_key, "rsa");
    test::make_key(agent_key, "rsa");
    test::ScriptedServer server({ .methods = SSH_AUTH_METHOD_PUBLICKEY, .authorized_keys = { file_key + ".pub", agent_key + ".pub" },
        .pubkey_algorithms = "rsa-sha2-256" });
    trust(server);
    auto by_file = connect(at(server));
    EXPECT_FALSE(by_file.is_error()) << by_file.error().message();

    // With the private key file gone, the second log-in has to get its signature from the agent.
    // The ".pub" file stays, as the server's list of authorized keys names it.
    std::filesystem::remove(file_key);
    test::SshAgent agent;
    agent.add(agent_key);
    test::AgentProxy proxy(agent.socket());
    auto by_agent = connect(at(server));
    EXPECT_FALSE(by_agent.is_error()) << by_agent.error().message();
    // Exactly one signature: trying rsa-sha2-512 first and falling back after a refusal would show
    // up as two.
    EXPECT_EQ(proxy.count(test::AgentProxy::sign_request), 1);
}

TEST_F(ScriptedLoginTest, AKeyFileIsComparedWithTheAgentsKeysUnderItsPubComment)
{
    // The agent holds a key; the default key file holds the same key, and its ".pub" file names
    // it with the agent's comment or another one. Another comment is another key: offered again.
    auto agent_key = temp() / "agent_key";
    test::make_key(agent_key, "ed25519", "", "agent-comment");
    auto file_key = ssh_dir() + "/id_ed25519";
    std::filesystem::copy_file(agent_key, file_key);
    ::chmod(file_key.c_str(), 0600);
    std::ifstream pub_file(agent_key + ".pub");
    std::string pub((std::istreambuf_iterator<char>(pub_file)), std::istreambuf_iterator<char>());
    // Cuts the line at its last space, which drops the comment and keeps the key type and data.
    // This works because "agent-comment" holds no space itself.
    auto key_part = pub.substr(0, pub.rfind(' '));
    test::SshAgent agent;
    agent.add(agent_key);
    test::AgentProxy proxy(agent.socket());
    // Rewrites the ".pub" file with the given comment, then counts the publickey requests of one
    // log-in. The server authorizes no key, so connect goes through all it has to offer and fails,
    // and the count covers every offer.
    auto offers_with = [&](std::string const& comment) {
        write_ssh_file("id_ed25519.pub", key_part + " " + comment + "\n");
        test::ScriptedServer server({ .methods = SSH_AUTH_METHOD_PUBLICKEY });
        trust(server);
        EXPECT_TRUE(connect(at(server)).is_error());
        auto requests = server.requests();
        return std::count(requests.begin(), requests.end(), "publickey ann");
    };
    // The base count is not pinned to a number. It must be at least 1, so that the key was offered
    // at all, and a differing comment must then raise it.
    auto once = offers_with("agent-comment");
    EXPECT_GE(once, 1);
    EXPECT_GT(offers_with("file-comment"), once);
}

TEST_F(ScriptedLoginTest, HomeFolderFromRealpath)
{
    using Limits = test::ScriptedServerOptions::Limits;
    // The server's realpath answer and the home folder expected from it: "/home/ann/" loses its
    // trailing slash, "home/ann" gains a leading one, and a refusal gives "/".
    struct Case {
        std::optional<std::string> answer;
        char const* home;
        Limits limits { Limits::not_offered };
    };
    for (auto const& c : { Case { "/home/ann/", "/home/ann" }, Case { "home/ann", "/home/ann" }, Case { std::nullopt, "/" },
             // A refused limits request keeps the defaults and still asks for the home folder.
             Case { "/home/ann", "/home/ann", Limits::refused } }) {
        SCOPED_TRACE(c.answer.value_or("refused"));
        test::ScriptedServer server({ .accept_none = true, .home = c.answer, .limits = c.limits });
        trust(server);
        // The path in the location must not leak into the result: home comes from the server's
        // answer, and root stays at "/" rather than "/var/log".
        auto sftp = connect(at(server) + "/var/log");
        ASSERT_OK(sftp);
        EXPECT_EQ(sftp.value()->home, c.home);
        EXPECT_EQ(sftp.value()->root.location(), at(server) + "/");
    }
}

TEST_F(ScriptedLoginTest, AChannelClosedDuringTheLimitsRequestFailsTheConnection)
{
    // Unlike a refused limits request, which log-in survives, a closed channel leaves nothing to
    // go on with, and the error has to say so.
    test::ScriptedServer server({ .accept_none = true, .limits = test::ScriptedServerOptions::Limits::hang_up });
    trust(server);
    auto sftp = connect(at(server));
    ASSERT_TRUE(sftp.is_error());
    EXPECT_THAT(sftp.error().message(), testing::StartsWith("The connection to “"));
    EXPECT_THAT(sftp.error().message(), testing::HasSubstr("closed the channel"));
}

TEST_F(ScriptedLoginTest, ReleasingTheLastHolderEndsTheConnection)
{
    test::ScriptedServer server({ .accept_none = true });
    trust(server);
    auto sftp = connect(at(server));
    ASSERT_OK(sftp);
    // A second holder of the same connection. Overwriting the result below releases the first one,
    // and the server must still count one open connection.
    auto copy = sftp.value();
    EXPECT_EQ(server.open_connections(), 1);
    sftp = Error::other("dropped");
    EXPECT_EQ(server.open_connections(), 1);
    copy.reset();
    auto until = std::chrono::steady_clock::now() + 10s;
    // The server sees the end of the connection in its own time, so the count is polled for up to
    // 10 seconds instead of being read once.
    while (server.open_connections() > 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(server.open_connections(), 0);
}

TEST_F(ScriptedLoginTest, UsersPortsAndLabelsFollowTheLocationThenTheConfiguration)
{
    // Two servers tell the ports apart: one has its port in the configuration, the other is named
    // in the location. Whichever receives the request shows which port won.
    test::ScriptedServer configured({ .accept_none = true });
    test::ScriptedServer given({ .accept_none = true });
    // "plain" has no User line, so its log-in falls through to the local user name.
    write_ssh_file("config",
        "Host box\n  HostName 127.0.0.1\n  User bob\n  Port " + std::to_string(configured.port()) + "\n"
        "Host plain\n  HostName 127.0.0.1\n  Port " + std::to_string(configured.port()) + "\n");
    // No known_hosts: each connection asks, which shows its label.
    auto forget_hosts = [&] { std::filesystem::remove(ssh_dir() + "/known_hosts"); };
    char const* old_user = std::getenv("USER");
    // The text is copied because setenv may invalidate the pointer that getenv returned.
    std::optional<std::string> saved_user = old_user ? std::optional<std::string>(old_user) : std::nullopt;
    // Runs on early returns from a failed ASSERT too, so "carol" does not reach later tests. A
    // USER that was unset before is unset again.
    ScopeGuard restore_user([&] {
        if (saved_user)
            ::setenv("USER", saved_user->c_str(), 1);
        else
            ::unsetenv("USER");
    });
    ::setenv("USER", "carol", 1);

    // The location's user and port beat the configured "bob" and port, while the address for "box"
    // still comes from HostName.
    ASSERT_OK(connect("sftp://ann@box:" + std::to_string(given.port())));
    EXPECT_EQ(given.requests(), Strings { "none ann" });
    EXPECT_EQ(configured.connections(), 0);

    forget_hosts();
    auto by_configuration = connect("sftp://box");
    ASSERT_OK(by_configuration);
    EXPECT_EQ(by_configuration.value()->user, "bob");
    EXPECT_EQ(by_configuration.value()->port, configured.port());

    forget_hosts();
    auto by_local_user = connect("sftp://plain");
    ASSERT_OK(by_local_user);
    // The list covers both log-ins on this server: "bob" from the entry for "box", then "carol"
    // from USER.
    EXPECT_EQ(configured.requests(), (Strings { "none bob", "none carol" }));
    // The root keeps the alias as it was typed, without the address, user or port it resolved to.
    EXPECT_EQ(by_local_user.value()->root.location(), "sftp://plain/");

    forget_hosts();
    ASSERT_OK(connect("sftp://127.0.0.1:" + std::to_string(given.port())));
    // One label per connect, in order. An alias is followed by the address it stands for; a host
    // given as the address itself is shown once.
    EXPECT_EQ(prompter->trust_hosts, (Strings { "box (127.0.0.1)", "box (127.0.0.1)", "plain (127.0.0.1)", "127.0.0.1" }));
}

}
}
