/*
 * Checks connecting over SFTP from the address lookup to the open session, using a real sshd for
 * logins, a scripted server for the choice of address and a listener that stays silent for the
 * deadlines. A connection test prepares ~/.ssh, scripts the prompter or the keyring, calls
 * connect() and then compares the session or the error text with what the server, agent and
 * prompter recorded. The server's key has to be in known_hosts before connect(), or the prompter
 * is asked about the host. The last test feeds the packet framer directly and needs no server.
 */
#include "core/remote/sftp/connect.h"
#include "core/remote/sftp/packet.h"
#include "tests/core/remote/sftp/connect_fixture.h"
#include "tests/support/agent_proxy.h"
#include "tests/support/child_case.h"
#include "tests/support/async.h"
#include "tests/support/scripted_server.h"
#include "tests/support/sshd.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/stat.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <future>
#include <thread>

namespace korvel::remote::sftp {
namespace {

using namespace std::chrono_literals;

using namespace test_fixture;

TEST_F(ConnectTest, KeyFileLogsInAndServesRequests)
{
    SKIP_WITHOUT_SSHD();
    test::Sshd sshd;
    test::make_key(ssh_dir() + "/id_ed25519");
    sshd.authorize(ssh_dir() + "/id_ed25519.pub");
    trust_server(sshd);

    // The path in the location does not become the session's root: "/var/log" goes in here, and
    // the root below is still the server's "/".
    auto sftp = connect(server(sshd) + "/var/log");
    ASSERT_OK(sftp);
    auto const& session = *sftp.value();
    EXPECT_EQ(session.root.location(), server(sshd) + "/");
    EXPECT_EQ(session.user, "root");
    EXPECT_EQ(session.home, "/root");
    EXPECT_EQ(session.host_name, "127.0.0.1");
    EXPECT_EQ(session.port, sshd.port());
    EXPECT_EQ(prompter->trust_questions, 0);
    EXPECT_NE(sshd.log().find("Accepted publickey for root"), std::string::npos);

    // Many requests in flight on one channel, answered in any order.
    boost::asio::io_context io;
    // Sized once and never resized, since each coroutine keeps a pointer to its own element. The
    // optional tells a request that was never answered from one that failed.
    std::vector<std::optional<SftpResult<Packet>>> replies(20);
    // Takes its arguments by value so that they live in the coroutine's frame; the path is a
    // temporary at the call and would be gone at the first suspension.
    auto ask = [](std::shared_ptr<Connection> connection, std::string path,
                   std::optional<SftpResult<Packet>>* out) -> boost::asio::awaitable<void> {
        out->emplace(co_await connection->request(fxp_realpath, FieldWriter().string(path).take()));
    };
    // The number of slashes grows with i, giving "/tmp/../usr/." and then "/tmp/..//usr/.". The
    // requests differ, yet every one must resolve to "/usr".
    for (std::size_t i = 0; i < replies.size(); ++i)
        boost::asio::co_spawn(io, ask(session.connection, "/tmp/.." + std::string(i + 1, '/') + "usr/.", &replies[i]),
            boost::asio::detached);
    // Returns once all twenty coroutines have finished, so the replies can be read without
    // waiting.
    io.run();
    for (auto& reply : replies) {
        ASSERT_TRUE(reply.has_value());
        ASSERT_FALSE(reply->is_error());
        auto names = read_names(reply->value());
        ASSERT_OK(names);
        EXPECT_EQ(names.value().at(0).filename, "/usr");
    }
    EXPECT_FALSE(session.connection->is_closed());
}

TEST_F(ConnectTest, NothingSecretLeavesBeforeTheHostKeyIsTrusted)
{
    SKIP_WITHOUT_SSHD();
    test::Sshd sshd({ .password = "pw-secret" });
    test::make_key(ssh_dir() + "/id_ed25519");
    sshd.authorize(ssh_dir() + "/id_ed25519.pub");
    test::SshAgent agent;
    agent.add(ssh_dir() + "/id_ed25519");
    test::AgentProxy proxy(agent.socket());
    // Every way in is prepared with a working secret: key file, agent key, remembered password and
    // typed password. If the login went ahead too early, at least one of them would be touched.
    keyring.entries["root@127.0.0.1:" + std::to_string(sshd.port())] = "pw-secret";
    prompter->passwords.push_back(PasswordReply { "pw-secret", false });

    struct Case {
        char const* name;
        bool trust;
        bool changed;
    };
    // The declined case comes first, while there is no known_hosts file, so the key is unknown and
    // gets asked about. The changed case would accept if it were asked, so its refusal cannot come
    // from the prompter.
    for (auto const& c : { Case { "declined", false, false }, Case { "changed", true, true } }) {
        SCOPED_TRACE(c.name);
        prompter->trust = c.trust;
        if (c.changed) {
            test::TempDir other;
            test::make_key(other / "host");
            auto pub = test::read_file(other / "host.pub");
            // Cuts the key's comment off at the last blank, leaving type and base64, and puts the
            // server's bracketed name and port in front. The entry matches the host but holds
            // another key.
            write_ssh_file("known_hosts", "[127.0.0.1]:" + std::to_string(sshd.port()) + " " + pub.substr(0, pub.rfind(' ')) + "\n");
            // The user's client settings must not loosen the check.
            write_ssh_file("config", "Host *\n  StrictHostKeyChecking no\n  UserKnownHostsFile /dev/null\n");
        }
        // The counter runs on across both cases, so the checks below compare with its value before
        // this attempt.
        int asked = prompter->trust_questions;
        auto sftp = connect(server(sshd));
        ASSERT_TRUE(sftp.is_error());
        auto message = sftp.error().message();
        // A refused host key needs its own message and must not be wrapped in the general one for
        // a failed connection.
        EXPECT_EQ(message.rfind("The connection to", 0), std::string::npos) << message;
        if (c.changed) {
            // A changed key is refused outright: the message says so and nobody is asked.
            EXPECT_TRUE(message.starts_with("The identity of ") && message.find(" has changed") != std::string::npos) << message;
            EXPECT_EQ(prompter->trust_questions, asked);
        } else {
            EXPECT_EQ(prompter->trust_questions, asked + 1);
        }
    }
    // At debug level sshd logs this word for every authentication request, even for the method
    // "none". Its absence shows that the login never began.
    EXPECT_EQ(sshd.log().find("userauth-request"), std::string::npos);
    // Not even a connection to the agent: listing its keys would already be too early.
    EXPECT_EQ(proxy.connections(), 0);
    EXPECT_EQ(proxy.count(test::AgentProxy::sign_request), 0);
    EXPECT_EQ(keyring.lookups, 0);
    EXPECT_TRUE(prompter->password_retries.empty());
}

TEST_F(ConnectTest, ProxiedHostsAreRefusedBeforeAnyNetworkUse)
{
    test::SilentListener listener;
    auto touched = temp() / "touched";
    // Both hosts point at the listener, so a connection that ignored the proxy setting would be
    // counted there. The proxy command creates a file, so running it would leave a trace as well.
    write_ssh_file("config",
        "Host gate\n  HostName 127.0.0.1\n  Port " + std::to_string(listener.port()) + "\n  ProxyJump jump\n"
        "Host cmd\n  HostName 127.0.0.1\n  Port " + std::to_string(listener.port()) + "\n  ProxyCommand touch " + touched + "\n");
    auto jumped = connect("sftp://gate");
    ASSERT_TRUE(jumped.is_error());
    EXPECT_EQ(jumped.error().message(),
        "“gate” is reached through “jump” (ProxyJump or ProxyCommand in ~/.ssh/config), which Korvel can’t do yet.");
    auto commanded = connect("sftp://cmd");
    ASSERT_TRUE(commanded.is_error());
    // For a command the message names its first word: "touch /…/touched" is shown as “touch”.
    EXPECT_EQ(commanded.error().message(),
        "“cmd” is reached through “touch” (ProxyJump or ProxyCommand in ~/.ssh/config), which Korvel can’t do yet.");
    EXPECT_EQ(listener.take_connections(), 0);
    EXPECT_FALSE(std::filesystem::exists(touched));
}

TEST_F(ConnectTest, TcpFailuresNameTheHostLabel)
{
    // A port nobody listens on, so the system refuses the connection at once and no deadline is
    // involved.
    auto closed = test::free_port();
    write_ssh_file("config", "Host box\n  HostName 127.0.0.1\n");
    auto refused = connect("sftp://127.0.0.1:" + std::to_string(closed));
    ASSERT_TRUE(refused.is_error());
    EXPECT_EQ(refused.error().message(), "Could not reach “127.0.0.1”: Connection refused");
    // The alias differs from its HostName, so the label shows both; the bare address above is
    // shown once.
    auto aliased = connect("sftp://box:" + std::to_string(closed));
    ASSERT_TRUE(aliased.is_error());
    EXPECT_EQ(aliased.error().message(), "Could not reach “box (127.0.0.1)”: Connection refused");

    ConnectLimits none;
    // An empty lookup stands for a name without addresses, which keeps the test independent of the
    // machine's DNS.
    none.resolver = [](std::string, std::uint16_t) { return Lookup { }; };
    auto nowhere = connect("sftp://nowhere.invalid", none);
    ASSERT_TRUE(nowhere.is_error());
    EXPECT_EQ(nowhere.error().message(), "Could not reach “nowhere.invalid”: could not resolve to any address");
}

// Only 127.0.0.1 listens: a name's ::1 is refused (or unreachable without IPv6).
constexpr char const* two_address_name = "korvel-two-addresses.test";

// The known_hosts line of `server`'s key for `name` on its port.
std::string known_as(test::ScriptedServer const& server, std::string const& name)
{
    auto line = server.known_hosts_line();
    return "[" + name + "]" + line.substr(line.find("]:") + 1);
}

TEST_F(ConnectTest, AnAddressThatFailsGivesWayToTheNext)
{
    // Only 127.0.0.1 listens; ::1 comes first and fails (refused, or no IPv6 at all).
    test::ScriptedServer server({ .accept_none = true });
    ConnectLimits limits;
    limits.resolver = [](std::string, std::uint16_t port) {
        Lookup lookup;
        for (auto const* text : { "::1", "127.0.0.1" }) {
            SocketAddress address;
            if (std::string(text) == "::1") {
                auto* six = reinterpret_cast<sockaddr_in6*>(&address.storage);
                six->sin6_family = AF_INET6;
                // The resolver is given the port in host order, while a socket address holds it in
                // network order.
                six->sin6_port = htons(port);
                six->sin6_addr = in6addr_loopback;
                // The length has to fit the family, since the storage is larger than either
                // address type.
                address.length = sizeof(sockaddr_in6);
            } else {
                auto* four = reinterpret_cast<sockaddr_in*>(&address.storage);
                four->sin_family = AF_INET;
                four->sin_port = htons(port);
                // INADDR_LOOPBACK is a host-order number and needs converting; in6addr_loopback
                // above is already in network order.
                four->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                address.length = sizeof(sockaddr_in);
            }
            lookup.addresses.push_back(address);
        }
        return lookup;
    };
    auto port = std::to_string(server.port());
    // The key is filed under the name in the location and not under an address, so the same entry
    // holds whichever address answers.
    write_ssh_file("known_hosts", known_as(server, "localhost"));
    ASSERT_OK(connect("sftp://localhost:" + port, limits));
    // Exactly one: the failed ::1 never reached this server, and the attempt stops at the first
    // address that works.
    EXPECT_EQ(server.connections(), 1);

    // The same with the system's resolver: a child run of this program sees, in a mount namespace
    // of its own, a hosts file of the test's own that names both addresses.
    if (!test::running_as_root() || ::access("/usr/bin/unshare", X_OK) != 0)
        GTEST_SKIP() << "a hosts file of the test's own needs root and unshare (util-linux) for a mount namespace";
    auto hosts = temp() / "hosts";
    std::ofstream(hosts) << "::1 " << two_address_name << "\n127.0.0.1 " << two_address_name << "\n";
    auto ran = temp() / "ran";
    // The first argument after the script becomes $0, here this program, and the next one $1, the
    // hosts file. The bind mount exists only in the new namespace, so the machine's own /etc/hosts
    // is untouched.
    EXPECT_TRUE(test::run_quietly({ "/usr/bin/unshare", "--mount", "--", "/bin/sh", "-c",
                                      "mount --bind \"$1\" /etc/hosts && exec \"$0\" --gtest_filter=ConnectChild.TheSystemResolver",
                                      test::self_program(), hosts },
        test::child_environment("resolver", ran)));
    // A skipped test or a filter without a match also exits with 0, so the exit status alone
    // proves little. The child writes this file as its last step.
    EXPECT_EQ(test::read_file(ran), "resolver");
}

// A suite of its own gives the parent run a filter that names exactly this test; in an ordinary
// run it skips itself.
class ConnectChild : public ConnectTest { };

TEST_F(ConnectChild, TheSystemResolver)
{
    if (!test::is_child_case("resolver"))
        GTEST_SKIP() << "runs with the hosts file of ConnectTest.AnAddressThatFailsGivesWayToTheNext";
    test::ScriptedServer server({ .accept_none = true });
    auto lookup = system_resolve(two_address_name, server.port());
    // Each address has to come through once. With ::1 in front, the connection below has to get
    // past a failing address before it reaches the server.
    ASSERT_EQ(lookup.addresses.size(), 2u);
    EXPECT_EQ(lookup.addresses.front().storage.ss_family, AF_INET6);
    write_ssh_file("known_hosts", known_as(server, two_address_name));
    ASSERT_OK(connect("sftp://" + std::string(two_address_name) + ":" + std::to_string(server.port())));
    EXPECT_EQ(server.connections(), 1);
    // Comes last, because a failed ASSERT above returns early and must leave no report.
    test::report_child_ran("resolver");
}

TEST_F(ConnectTest, OneDeadlineCoversTheLookupAndTheAttempts)
{
    // A lookup that answers after the deadline: the attempt ends at the deadline and the late
    // answer is dropped.
    test::SilentListener listener;
    ConnectLimits limits;
    // The whole budget for the lookup and the attempts together. The lookup alone uses it up here,
    // so no address is ever tried.
    limits.tcp = 200ms;
    // The lookup answers only once the test is over (or after 30 s): far from the deadline, so
    // the bound below holds on a loaded machine too.
    auto release = std::make_shared<std::promise<void>>();
    // A shared future can be copied along with the lambda, and the copy inside the lambda keeps
    // the state alive if the lookup outlasts this function.
    auto released = release->get_future().share();
    limits.resolver = [released](std::string host, std::uint16_t port) {
        (void)released.wait_for(30s);
        return system_resolve(host, port);
    };
    auto started = std::chrono::steady_clock::now();
    auto sftp = connect("sftp://127.0.0.1:" + std::to_string(listener.port()), limits);
    auto elapsed = std::chrono::steady_clock::now() - started;
    // Released before the first check, so that the lookup stops waiting now and not after its 30
    // s.
    release->set_value();
    ASSERT_TRUE(sftp.is_error());
    EXPECT_EQ(sftp.error().message(), "“127.0.0.1” did not answer on port " + std::to_string(listener.port()) + ".");
    EXPECT_GE(elapsed, 200ms);
    // 10 s lies far above the 200 ms deadline and well below the 30 s of the lookup, so slowness
    // of the machine is not mistaken for waiting on the lookup.
    EXPECT_LT(elapsed, 10s) << "the attempt waited for the lookup";
    EXPECT_EQ(listener.take_connections(), 0);
}

TEST_F(ConnectTest, ASilentServerFailsAtTheExchangeLimit)
{
    test::SilentListener listener;
    ConnectLimits limits;
    // The TCP connection succeeds here and the SSH exchange then stalls, so this limit applies and
    // not the one for TCP. Its value reappears in the message.
    limits.exchange = 300ms;
    auto sftp = connect("sftp://127.0.0.1:" + std::to_string(listener.port()), limits);
    ASSERT_TRUE(sftp.is_error());
    EXPECT_EQ(sftp.error().message(), "The connection to “127.0.0.1” failed: the server did not answer within 300 milliseconds");
}

TEST_F(ConnectTest, PasswordsThroughPamAndTheKeyring)
{
    SKIP_WITHOUT_SSHD();
    test::Sshd sshd({ .password = "pw-secret" });
    trust_server(sshd);
    auto account = "root@127.0.0.1:" + std::to_string(sshd.port());

    // Both replies ask to be remembered, but the keyring must end up with the one the server
    // accepted.
    prompter->passwords = { PasswordReply { "wrong", true }, PasswordReply { "pw-secret", true } };
    ASSERT_OK(connect(server(sshd)));
    EXPECT_EQ(prompter->password_retries, (std::vector<bool> { false, true }));
    EXPECT_EQ(keyring.entries[account], "pw-secret");

    // Remembered: no question.
    prompter->password_retries.clear();
    ASSERT_OK(connect(server(sshd)));
    // The vector was cleared before this attempt, so empty means that the keyring's password was
    // enough.
    EXPECT_TRUE(prompter->password_retries.empty());

    // A stale remembered password goes; the first question still has retry false; remember
    // false keeps nothing.
    keyring.entries[account] = "stale";
    prompter->passwords = { PasswordReply { "pw-secret", false } };
    ASSERT_OK(connect(server(sshd)));
    EXPECT_EQ(prompter->password_retries, (std::vector<bool> { false }));
    EXPECT_EQ(keyring.entries.count(account), 0u);

    // No answer cancels; three refusals fail.
    prompter->passwords = { };
    // An empty script answers nullopt, which has to surface as Cancelled and not as a failed
    // login.
    auto cancelled = connect(server(sshd));
    ASSERT_TRUE(cancelled.is_error());
    EXPECT_TRUE(cancelled.error().is(ErrorKind::Cancelled));
    // Exactly three answers: a fourth question would find the queue empty and end as Cancelled, so
    // the message below also shows that asking stops at three.
    prompter->passwords = { PasswordReply { "a", false }, PasswordReply { "b", false }, PasswordReply { "c", false } };
    auto refused = connect(server(sshd));
    ASSERT_TRUE(refused.is_error());
    EXPECT_EQ(refused.error().message(), "Could not log in to “127.0.0.1” as root.") << sshd.log();
}

TEST_F(ConnectTest, KeyboardInteractiveAnswersThePamPrompt)
{
    SKIP_WITHOUT_SSHD();
    // With the password method switched off, PAM's prompt through keyboard-interactive is the way
    // left for a password. The same prompter question has to serve it.
    test::Sshd sshd({ .config = { "PasswordAuthentication no" }, .password = "pw-secret" });
    trust_server(sshd);
    prompter->passwords = { PasswordReply { "pw-secret", false } };
    auto sftp = connect(server(sshd));
    ASSERT_FALSE(sftp.is_error()) << sftp.error().message() << sshd.log();
    EXPECT_NE(sshd.log().find("Accepted keyboard-interactive/pam for root"), std::string::npos);
}

TEST_F(ConnectTest, EncryptedKeyFileAsksForItsPassphrase)
{
    SKIP_WITHOUT_SSHD();
    test::Sshd sshd;
    test::make_key(ssh_dir() + "/id_ecdsa", "ecdsa", "open sesame");
    sshd.authorize(ssh_dir() + "/id_ecdsa.pub");
    trust_server(sshd);
    // The wrong passphrase comes first, so the key is tried twice; the second question carries
    // retry true.
    prompter->passphrases = { std::string("wrong"), std::string("open sesame") };
    ASSERT_OK(connect(server(sshd)));
    EXPECT_EQ(prompter->passphrase_retries, (std::vector<bool> { false, true }));

    // Three wrong ones move on silently: the server then takes keys only.
    prompter->passphrase_retries.clear();
    prompter->passphrases = { std::string("x"), std::string("y"), std::string("z") };
    auto refused = connect(server(sshd));
    ASSERT_TRUE(refused.is_error());
    EXPECT_EQ(refused.error().message(), "“127.0.0.1” only accepts keys, and none of yours was accepted for root.");
    // Three questions and no fourth. The failure is then reported as a matter of keys, without
    // mentioning the passphrase.
    EXPECT_EQ(prompter->passphrase_retries, (std::vector<bool> { false, true, true }));
}

TEST_F(ConnectTest, AgentKeyLogsInWithoutKeyFiles)
{
    SKIP_WITHOUT_SSHD();
    test::Sshd sshd;
    // Kept outside ~/.ssh, so no default key file can log in and the agent has to do it.
    test::make_key(temp() / "agent_key", "ed25519", "", "agent-key");
    sshd.authorize(temp() / "agent_key.pub");
    test::SshAgent agent;
    agent.add(temp() / "agent_key");
    trust_server(sshd);
    ASSERT_OK(connect(server(sshd)));
    EXPECT_NE(sshd.log().find("Accepted publickey for root"), std::string::npos);
    EXPECT_TRUE(prompter->passphrase_retries.empty());
}

TEST_F(ConnectTest, AKeyOfferedByTheAgentIsNotReadFromItsFileAgain)
{
    SKIP_WITHOUT_SSHD();
    test::Sshd sshd; // Authorizes nothing: every key is refused.
    trust_server(sshd);
    auto key = ssh_dir() + "/id_ed25519";
    test::make_key(key, "ed25519", "", "same-comment");
    test::SshAgent agent;
    agent.add(key);
    // The agent got the key while it had no passphrase; now the file gets one. From here on,
    // opening the private key shows up as a passphrase question.
    ASSERT_TRUE(test::run_quietly({ "/usr/bin/ssh-keygen", "-q", "-p", "-P", "", "-N", "phrase", "-f", key }));

    // With its ".pub", the file is skipped before its private key is read.
    auto with_pub = connect(server(sshd));
    ASSERT_TRUE(with_pub.is_error());
    EXPECT_EQ(with_pub.error().message(), "“127.0.0.1” only accepts keys, and none of yours was accepted for root.");
    // No question, so the public half was enough to recognize the key as one the agent had already
    // offered.
    EXPECT_TRUE(prompter->passphrase_retries.empty());

    // Without it, the key is opened and then found among the offered ones.
    std::filesystem::remove(key + ".pub");
    prompter->passphrases = { std::string("phrase") };
    auto without_pub = connect(server(sshd));
    ASSERT_TRUE(without_pub.is_error());
    EXPECT_EQ(prompter->passphrase_retries, (std::vector<bool> { false }));
    auto log = sshd.log();
    std::size_t offers = 0;
    // Counts the publickey requests in the whole log, which covers both attempts.
    for (auto at = log.find("method publickey"); at != std::string::npos; at = log.find("method publickey", at + 1))
        ++offers;
    EXPECT_EQ(offers, 2u) << log; // One offer by the agent in each attempt, none from the file.
}

TEST_F(ConnectTest, AServerWithoutSftpSaysSo)
{
    SKIP_WITHOUT_SSHD();
    test::Sshd sshd({ .sftp_subsystem = "" });
    test::make_key(ssh_dir() + "/id_ed25519");
    sshd.authorize(ssh_dir() + "/id_ed25519.pub");
    trust_server(sshd);
    // The host is known and the key authorized, so the login succeeds and the error arises
    // afterwards. The check below pins the start of the message and leaves the reason after the
    // colon open.
    auto sftp = connect(server(sshd));
    ASSERT_TRUE(sftp.is_error());
    EXPECT_EQ(sftp.error().message().rfind("“127.0.0.1” does not offer SFTP: ", 0), 0u) << sftp.error().message();
}

TEST_F(ConnectTest, KeepAliveGivesUpOnAServerThatStopsAnswering)
{
    SKIP_WITHOUT_SSHD();
    test::Sshd sshd;
    test::make_key(ssh_dir() + "/id_ed25519");
    sshd.authorize(ssh_dir() + "/id_ed25519.pub");
    trust_server(sshd);
    ConnectLimits limits;
    // Short, so that the unanswered keep-alives add up within the test's waiting time.
    limits.keepalive_interval = 100ms;
    auto sftp = connect(server(sshd), limits);
    ASSERT_OK(sftp);
    sshd.freeze_sessions(true);
    // No request is sent in the meantime: the connection has to notice the silence by itself. The
    // 10 s cap turns a missed keep-alive into a failure instead of a hang.
    auto until = std::chrono::steady_clock::now() + 10s;
    while (!sftp.value()->connection->is_closed() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(sftp.value()->connection->is_closed());
    // The check above is an EXPECT, so the sessions are thawed even when it fails.
    sshd.freeze_sessions(false);
}

TEST(PacketFramer, SplitsAStreamIntoPacketsAndRefusesBadLengths)
{
    auto first = PacketWriter(fxp_status).u32(7).u32(fx_eof).string("end").string("").finish();
    auto second = PacketWriter(fxp_handle).u32(8).string("h").finish();
    auto stream = first + second;
    PacketFramer framer;
    std::vector<Packet> packets;
    // One byte at a time splits the stream at every possible place, inside the length field too.
    // Until a packet is complete, next() has to succeed with nothing in it.
    for (char byte : stream) {
        framer.append(std::string_view(&byte, 1));
        auto next = framer.next();
        ASSERT_OK(next);
        if (next.value())
            packets.push_back(*next.value());
    }
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[0].id, 7u);
    auto status = read_status(packets[0]);
    ASSERT_OK(status);
    EXPECT_EQ(status.value().code, fx_eof);
    EXPECT_EQ(status.value().message, "end");
    EXPECT_EQ(packets[1].type, fxp_handle);

    PacketFramer bad;
    // A length of 0x7fffffff, about 2 GiB, followed by a single byte. It has to be refused on the
    // length alone and not waited for.
    bad.append(std::string("\x7f\xff\xff\xff\x65", 5));
    EXPECT_TRUE(bad.next().is_error());
}

}
}
