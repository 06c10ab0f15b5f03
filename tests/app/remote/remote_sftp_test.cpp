// The server commands and fetching against a real sshd on 127.0.0.1.
#include "app/remote/fetch.h"
#include "app/remote/remote_state.h"
#include "core/remote/sftp/keyring.h"
#include "core/util/part_name.h"
#include "tests/app/command_harness.h"
#include "tests/support/sshd.h"
#include "tests/support/temp_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

using namespace korvel;
using namespace std::chrono_literals;

namespace {

#define SKIP_WITHOUT_SSHD()                            \
    do {                                               \
        if (!test::Sshd::can_run())                    \
            GTEST_SKIP() << test::Sshd::why_not();     \
    } while (0)

class NoKeyring final : public remote::sftp::Keyring {
public:
    std::optional<std::string> get(std::string const&) override { return std::nullopt; }
    bool set(std::string const&, std::string const&) override { return false; }
    void remove(std::string const&) override { }
};

Json failure(std::string code, std::string message)
{
    return Json { { "code", std::move(code) }, { "message", std::move(message) } };
}

unsigned mode_of(std::string const& path)
{
    struct stat info { };
    if (::stat(path.c_str(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

std::vector<std::string> names_in(std::string const& folder)
{
    std::vector<std::string> names;
    std::error_code ignored;
    for (auto const& entry : std::filesystem::directory_iterator(folder, ignored))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// sshd starts a subsystem command through the user's shell, and bash reads ~/.bashrc when sshd
// runs it; a deeper shell level keeps this machine's start-up files out of the test.
constexpr char const* without_startup_files = "SetEnv SHLVL=1";

int count_of(std::string const& text, std::string const& part)
{
    int count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

class RemoteServer : public test::HomeTest {
protected:
    void SetUp() override
    {
        test::HomeTest::SetUp();
        ::unsetenv("SSH_AUTH_SOCK");
        std::filesystem::create_directories(ssh_dir());
        test::make_key(ssh_dir() + "/id_ed25519");
        ::setenv("USER", "root", 1);
        served = temp() / "served";
        temp().make_dir("served");
        ::chmod(served.c_str(), 0755);
    }

    // Ends every connection and waits until the servers saw them go, so no connection thread is
    // still closing its session while the process exits.
    void TearDown() override
    {
        harness.state().servers.reset();
        for (auto* server : { sshd.get(), other.get() }) {
            for (int i = 0; server && i < 500 && server->session_count() > 0; ++i)
                std::this_thread::sleep_for(10ms);
        }
        test::HomeTest::TearDown();
    }

    // Starts the server with `options` and makes "build" an alias of it.
    void start(test::SshdOptions options = { })
    {
        sshd = std::make_unique<test::Sshd>(std::move(options));
        sshd->authorize(ssh_dir() + "/id_ed25519.pub");
        std::ofstream(ssh_dir() + "/known_hosts") << sshd->known_hosts_line();
        std::ofstream(ssh_dir() + "/config") << "Host build\n  HostName 127.0.0.1\n  Port " << sshd->port() << "\n";
        use_limits({ });
    }

    void use_limits(remote::sftp::ConnectLimits limits)
    {
        limits.keyring = &keyring;
        harness.state().servers
            = make_remote_state(AppPrompter::create(harness.app()), temp() / "cache/remote", limits, &keyring, home());
    }

    std::string ssh_dir() const { return home() + "/.ssh"; }
    std::string at(std::string const& name) const { return "sftp://root@build" + served + "/" + name; }
    test::Answer call(std::string name, Json args) { return harness.call(std::move(name), std::move(args)); }
    test::Answer fetch(std::string const& location) { return call("remote_fetch", Json { { "path", location } }); }
    std::vector<std::string> listed()
    {
        auto answer = harness.call("remote_connected");
        return answer.value.get<std::vector<std::string>>();
    }
    std::vector<Json> announcements()
    {
        std::vector<Json> sent;
        for (auto& emitted : harness.app().emitted())
            if (emitted.event == "servers-changed")
                sent.push_back(emitted.payload);
        return sent;
    }
    int logins() const { return count_of(sshd->log(), "Accepted publickey"); }

    test::CommandHarness harness;
    std::unique_ptr<test::Sshd> sshd;
    std::unique_ptr<test::Sshd> other; // A second server, where a test needs one.
    NoKeyring keyring;
    std::string served;
};

TEST_F(RemoteServer, ConnectAnswersTheStartFolderOfTheRealSession)
{
    SKIP_WITHOUT_SSHD();
    start();
    struct Case {
        char const* url;
        char const* answer;
    };
    for (auto [url, answer] : std::initializer_list<Case> {
             { "sftp://build", "sftp://root@build/root" },
             { "sftp://build/~/src", "sftp://root@build/root/src" },
             { "sftp://build/~x", "sftp://root@build/~x" },
             { "sftp://build/~/..", "sftp://root@build/" },
             { "sftp://root@build/var/log", "sftp://root@build/var/log" },
         }) {
        SCOPED_TRACE(url);
        EXPECT_EQ(call("remote_connect", Json { { "url", url } }).value, Json(answer));
    }
    // Each user-less connect made a fresh connection; only the first stays filed.
    EXPECT_EQ(logins(), 4);
    EXPECT_EQ(listed(), std::vector<std::string> { "sftp://root@build" });
    EXPECT_EQ(announcements(), std::vector<Json> { Json { "sftp://root@build" } });
}

TEST_F(RemoteServer, ALocationWithAPasswordNeverReachesTheServer)
{
    SKIP_WITHOUT_SSHD();
    start();
    auto url = "sftp://root:hunter2@127.0.0.1:" + std::to_string(sshd->port()) + "/";
    auto connections = [&] { return count_of(sshd->log(), "Connection from"); };
    EXPECT_EQ(connections(), 0);
    EXPECT_EQ(call("remote_connect", Json { { "url", url } }).value, failure("other", remote::password_in_location_text));
    EXPECT_EQ(call("list_dir", Json { { "path", url }, { "sort", Json::array({ "name", false, false }) }, { "showHidden", false } }).value,
        failure("other", remote::password_in_location_text));
    // A connection of our own, once the server has logged it, is the only one.
    sshd->probe();
    EXPECT_EQ(connections(), 1) << sshd->log();
}

TEST_F(RemoteServer, ASilentServerGivesUpItsSlotAtTheHandshakeLimit)
{
    remote::sftp::ConnectLimits limits;
    limits.exchange = 700ms;
    use_limits(limits);
    test::SilentListener silent;
    auto url = Json { { "url", "sftp://root@127.0.0.1:" + std::to_string(silent.port()) } };
    auto connecting = std::make_shared<test::RecordingSink>();
    harness.dispatch("remote_connect", url, connecting);
    // Connected, so the log-in holds the server's slot.
    ASSERT_TRUE(silent.wait_for_connection(10s));
    auto disconnecting = std::make_shared<test::RecordingSink>();
    auto started = std::chrono::steady_clock::now();
    harness.dispatch("remote_disconnect", url, disconnecting);
    EXPECT_EQ(disconnecting->wait(10s).value, Json(nullptr));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    auto failed = connecting->wait(10s);
    EXPECT_FALSE(failed.ok);
    EXPECT_NE(failed.value["message"].get<std::string>().find("did not answer"), std::string::npos) << failed.value.dump();
}

TEST_F(RemoteServer, ADroppedConnectionIsReplacedByTheNextCommand)
{
    SKIP_WITHOUT_SSHD();
    start();
    temp().write_file("served/a.txt", "alpha");
    auto stat = [&] { return call("stat", Json { { "path", at("a.txt") } }); };
    EXPECT_EQ(stat().value["size"], 5);
    EXPECT_EQ(listed(), std::vector<std::string> { "sftp://root@build" });

    sshd->kill_sessions();
    for (int i = 0; i < 500 && !listed().empty(); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(listed(), std::vector<std::string> { });

    EXPECT_EQ(stat().value["size"], 5);
    EXPECT_EQ(logins(), 2);
    EXPECT_EQ(listed(), std::vector<std::string> { "sftp://root@build" });

    EXPECT_EQ(call("remote_disconnect", Json { { "url", "sftp://root@build" } }).value, Json(nullptr));
    EXPECT_EQ(announcements().back(), Json::array());
    EXPECT_EQ(listed(), std::vector<std::string> { });
    // The server is told: the disconnect message with reason 11 (by application).
    for (int i = 0; i < 300 && sshd->log().find("Received disconnect") == std::string::npos; ++i)
        std::this_thread::sleep_for(10ms);
    auto log = sshd->log();
    ASSERT_NE(log.find("Received disconnect"), std::string::npos) << log;
    auto line = log.substr(log.find("Received disconnect"));
    line = line.substr(0, line.find('\n'));
    EXPECT_NE(line.find(":11: "), std::string::npos) << line;
}

// A server that resets the connection under a request: the request learns that the connection
// has closed (not libssh's socket text), and the server leaves the list without another command.
TEST_F(RemoteServer, AConnectionResetUnderARequestIsAnnouncedAndNamedAsClosed)
{
    SKIP_WITHOUT_SSHD();
    start();
    temp().write_file("served/a.txt", "alpha");
    EXPECT_EQ(call("stat", Json { { "path", at("a.txt") } }).value["size"], 5);
    EXPECT_EQ(announcements().back(), Json { "sftp://root@build" });

    // Unread data at the server when it goes makes its kernel answer with a reset.
    sshd->freeze_sessions(true);
    auto unread = sshd->unread_bytes();
    auto stating = std::make_shared<test::RecordingSink>();
    harness.dispatch("stat", Json { { "path", at("a.txt") } }, stating);
    // Until the request waits at the server.
    for (int i = 0; i < 1000 && sshd->unread_bytes() <= unread; ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_GT(sshd->unread_bytes(), unread);
    sshd->kill_sessions();
    auto failed = stating->wait(10s);
    EXPECT_FALSE(failed.ok);
    auto message = failed.value["message"].get<std::string>();
    EXPECT_NE(message.find("I/O: the connection to \u201Cbuild (127.0.0.1)\u201D has closed"), std::string::npos) << message;
    EXPECT_EQ(message.find("Socket error"), std::string::npos) << message;
    for (int i = 0; i < 500 && announcements().back() != Json::array(); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(announcements().back(), Json::array());
}

TEST_F(RemoteServer, FetchKeepsAPrivateReadOnlyCopyPerLocation)
{
    SKIP_WITHOUT_SSHD();
    start();
    temp().write_file("served/a:b?.txt", "colon");
    temp().write_file("served/tab\there", "tab");
    temp().write_file("served/x.txt", "ex");

    auto cache = temp() / "cache/remote";
    auto first = fetch(at("a:b?.txt"));
    ASSERT_TRUE(first.ok) << first.value.dump();
    auto copy = first.value.get<std::string>();
    EXPECT_EQ(std::filesystem::path(copy).filename(), "a_b_.txt");
    EXPECT_EQ(test::read_file(copy), "colon");
    EXPECT_EQ(mode_of(copy), 0444u);
    EXPECT_EQ(mode_of(cache), 0700u);
    EXPECT_EQ(mode_of(std::filesystem::path(copy).parent_path()), 0700u);

    auto tab = fetch(at("tab\there"));
    EXPECT_EQ(std::filesystem::path(tab.value.get<std::string>()).filename(), "tab_here");

    // Two spellings of one file: two folders.
    auto single = fetch(at("x.txt")).value.get<std::string>();
    auto doubled = fetch("sftp://root@build/" + served + "/x.txt").value.get<std::string>();
    EXPECT_NE(std::filesystem::path(single).parent_path(), std::filesystem::path(doubled).parent_path());
    EXPECT_EQ(test::read_file(doubled), "ex");

    // The top folder is not a file; its folder in the cache is made first.
    auto before = names_in(cache).size();
    EXPECT_EQ(fetch("sftp://root@build/").value, failure("other", "\u201cbuild\u201d is not a file, so it can\u2019t be opened"));
    EXPECT_EQ(names_in(cache).size(), before + 1);

    EXPECT_EQ(fetch("/etc/hostname").value, failure("other", "\u201c/etc/hostname\u201d is not a server location"));
    // No temporary file is left anywhere.
    for (auto const& entry : std::filesystem::recursive_directory_iterator(cache))
        EXPECT_FALSE(part_name_owner(entry.path().filename().string())) << entry.path();
}

TEST_F(RemoteServer, AnUnchangedFileIsNotFetchedAgain)
{
    SKIP_WITHOUT_SSHD();
    // The server reads files as nobody, so a file it may no longer read proves that no transfer ran.
    test::SshdOptions options;
    options.sftp_subsystem = "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups /usr/lib/openssh/sftp-server";
    options.config = { without_startup_files };
    start(options);
    ::chmod(temp().path().c_str(), 0755);
    temp().write_file("served/doc.txt", "first");
    auto file = served + "/doc.txt";
    ::chmod(file.c_str(), 0644);

    auto fetched = fetch(at("doc.txt"));
    ASSERT_TRUE(fetched.ok) << fetched.value.dump() << sshd->log();
    auto copy = fetched.value.get<std::string>();
    EXPECT_EQ(test::read_file(copy), "first");
    ::chmod(file.c_str(), 0200);
    ::chmod(copy.c_str(), 0644); // Made writable meanwhile: still reused.
    auto again = fetch(at("doc.txt"));
    EXPECT_EQ(again.value, Json(copy));

    // A change of size or time fetches anew, into the same path.
    ::chmod(file.c_str(), 0644);
    temp().write_file("served/doc.txt", "second!");
    EXPECT_EQ(fetch(at("doc.txt")).value, Json(copy));
    EXPECT_EQ(test::read_file(copy), "second!");
    struct timespec times[2] = { { 1'000'000'000, 0 }, { 1'000'000'000, 0 } };
    ::utimensat(AT_FDCWD, file.c_str(), times, 0);
    temp().write_file("served/doc.txt", "third!!");
    ::utimensat(AT_FDCWD, file.c_str(), times, 0);
    EXPECT_EQ(fetch(at("doc.txt")).value, Json(copy));
    EXPECT_EQ(test::read_file(copy), "third!!");
    struct stat info { };
    ::stat(copy.c_str(), &info);
    EXPECT_EQ(info.st_mtim.tv_sec, 1'000'000'000);

    // A deleted copy is fetched again; a failed fetch leaves no temporary file.
    ::unlink(copy.c_str());
    EXPECT_EQ(fetch(at("doc.txt")).value, Json(copy));
    EXPECT_EQ(test::read_file(copy), "third!!");
    temp().write_file("served/doc.txt", "fourth, unreadable");
    ::chmod(file.c_str(), 0200);
    auto refused = fetch(at("doc.txt"));
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(test::read_file(copy), "third!!");
    EXPECT_EQ(names_in(std::filesystem::path(copy).parent_path()), std::vector<std::string> { "doc.txt" });
}

TEST_F(RemoteServer, TemporaryNamesCountAcrossServers)
{
    SKIP_WITHOUT_SSHD();
    start();
    other = std::make_unique<test::Sshd>();
    other->authorize(ssh_dir() + "/id_ed25519.pub");
    std::ofstream(ssh_dir() + "/known_hosts", std::ios::app) << other->known_hosts_line();
    temp().write_file("served/one", "1");

    // A folder in the copy's place makes the rename fail, and the temporary file stays to be seen.
    auto elsewhere = "sftp://root@127.0.0.1:" + std::to_string(other->port()) + served + "/one";
    auto cache = temp() / "cache/remote";
    std::vector<std::string> folders;
    for (auto const& location : { at("one"), elsewhere }) {
        folders.push_back(cache + "/" + download_folder_name(location));
        std::filesystem::create_directories(folders.back() + "/one/inside");
        auto refused = fetch(location);
        EXPECT_EQ(refused.value["code"], "io") << refused.value.dump();
    }
    // Each under a part name of its own, which this process made.
    std::set<std::string> parts;
    for (auto const& folder : folders) {
        auto names = names_in(folder);
        ASSERT_EQ(names.size(), 2u);
        EXPECT_EQ(names[1], "one");
        EXPECT_EQ(part_name_owner(names[0]), ::getpid()) << names[0];
        parts.insert(names[0]);
    }
    EXPECT_EQ(parts.size(), 2u);
}

TEST_F(RemoteServer, FetchWithoutADownloadFolder)
{
    SKIP_WITHOUT_SSHD();
    start();
    harness.state().servers->cache.reset();
    EXPECT_EQ(fetch(at("x")).value, failure("other", "There is no folder for downloaded files"));
}

TEST_F(RemoteServer, FilesWithoutTimesAndBrokenTransfers)
{
    SKIP_WITHOUT_SSHD();
    test::SshdOptions options;
    options.sftp_subsystem = "/usr/bin/python3 " KORVEL_SOURCE_DIR "/tests/app/remote/scripted_sftp_server.py";
    options.config = { without_startup_files };
    start(options);
    temp().write_file("served/notime.txt", "no time");
    auto copy = fetch(at("notime.txt"));
    ASSERT_TRUE(copy.ok) << copy.value.dump();
    auto path = copy.value.get<std::string>();
    EXPECT_EQ(test::read_file(path), "no time");
    auto downloads = harness.state().servers->downloads.load();
    EXPECT_EQ(fetch(at("notime.txt")).value, Json(path));
    EXPECT_EQ(harness.state().servers->downloads.load(), downloads + 1);

    // The server dies after 64 KiB of the new version: the old copy stays, nothing else.
    std::string big(300 * 1024, 'x');
    temp().write_file("served/big.bin", "old");
    auto old = fetch(at("big.bin")).value.get<std::string>();
    temp().write_file("served/big.bin", big);
    temp().write_file("served/big.bin.break", "");
    auto broken = fetch(at("big.bin"));
    EXPECT_FALSE(broken.ok);
    EXPECT_EQ(test::read_file(old), "old");
    EXPECT_EQ(names_in(std::filesystem::path(old).parent_path()), std::vector<std::string> { "big.bin" });
}

// A server name that is not UTF-8 is listed with U+FFFD; every command given that location acts on
// the item's real bytes.
TEST_F(RemoteServer, EveryCommandFindsAListedNameThatIsNotUtf8)
{
    SKIP_WITHOUT_SSHD();
    start();
    std::string const shown = "\xEF\xBF\xBD";
    temp().write_file("served/bad\xFF.txt", "not utf-8");
    temp().write_file("served/dir\xFE/in.txt", "inside");
    auto list = [&](std::string const& location) {
        return call("list_dir", Json { { "path", location }, { "sort", Json::array({ "name", false, false }) }, { "showHidden", false } });
    };

    auto listing = list(at(""));
    ASSERT_TRUE(listing.ok) << listing.value.dump();
    std::map<std::string, std::string> paths;
    for (auto const& entry : listing.value["entries"])
        paths[entry["name"].get<std::string>()] = entry["path"].get<std::string>();
    auto file = paths["bad" + shown + ".txt"];
    auto folder = paths["dir" + shown];
    ASSERT_EQ(file, at("bad" + shown + ".txt"));
    ASSERT_EQ(folder, at("dir" + shown));

    auto stated = call("stat", Json { { "path", file } });
    ASSERT_TRUE(stated.ok) << stated.value.dump();
    EXPECT_EQ(stated.value["size"], 9);
    auto text = call("read_text", Json { { "path", file }, { "maxBytes", 100 } });
    ASSERT_TRUE(text.ok) << text.value.dump();
    EXPECT_EQ(text.value["text"], "not utf-8");
    auto copy = fetch(file);
    ASSERT_TRUE(copy.ok) << copy.value.dump();
    EXPECT_EQ(test::read_file(copy.value.get<std::string>()), "not utf-8");

    auto inside = list(folder);
    ASSERT_TRUE(inside.ok) << inside.value.dump();
    EXPECT_EQ(inside.value["path"], folder);
    ASSERT_EQ(inside.value["entries"].size(), 1u);
    EXPECT_EQ(inside.value["entries"][0]["path"], folder + "/in.txt");
    auto made = call("create_dir", Json { { "parent", folder }, { "name", "made" } });
    ASSERT_TRUE(made.ok) << made.value.dump();
    EXPECT_TRUE(std::filesystem::is_directory(served + "/dir\xFE/made"));

    // The part of the name left as shown keeps its bytes.
    auto renamed = call("rename", Json { { "path", file }, { "newName", "bad" + shown + "-renamed.txt" } });
    ASSERT_TRUE(renamed.ok) << renamed.value.dump();
    EXPECT_EQ(renamed.value["path"], at("bad" + shown + "-renamed.txt"));
    EXPECT_EQ(test::read_file(served + "/bad\xFF-renamed.txt"), "not utf-8");
    EXPECT_FALSE(std::filesystem::exists(served + "/bad\xFF.txt"));
    EXPECT_EQ(call("remote_delete", Json { { "paths", { folder } } }).value, Json::array());
    EXPECT_FALSE(std::filesystem::exists(served + "/dir\xFE"));

    // A name that two items show as could be either: refused, and neither goes.
    temp().write_file("served/a\xFF", "invalid");
    temp().write_file("served/a" + shown, "really U+FFFD");
    auto refused = call("remote_delete", Json { { "paths", { at("a" + shown) } } });
    ASSERT_EQ(refused.value.size(), 1u);
    EXPECT_EQ(refused.value[0]["message"], "\u201ca" + shown
            + "\u201d could be more than one item in its folder, so Korvel won\u2019t guess. Rename one of them in another "
              "program first.");
    EXPECT_EQ(test::read_file(served + "/a\xFF"), "invalid");
    EXPECT_EQ(test::read_file(served + "/a" + shown), "really U+FFFD");
}

}
