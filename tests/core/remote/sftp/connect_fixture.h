/*
 * Runs sftp_connect for a test and blocks until the attempt has settled, with its home, prompter
 * and keyring under the test's control. A test first writes files into ~/.ssh and fills the
 * answers or keyring entries, then calls connect(), and afterwards reads back which questions were
 * put. The fixture's SetUp has to run before any of this, since it creates the folder the files go
 * into.
 */
#pragma once

// What the connection tests share: a prompter and a keyring that follow the test's script and
// record what they were asked, and a fixture with a temporary home and its ~/.ssh.

#include "core/remote/sftp/connect.h"
#include "tests/support/async.h"
#include "tests/support/sshd.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

namespace korvel::remote::sftp::test_fixture {

// Answers log-in questions from scripts and records what was asked.
class ScriptedPrompter : public Prompter {
public:
    Question<bool> trust_host(std::string host, std::string, std::string) override
    {
        std::lock_guard lock(mutex);
        ++trust_questions;
        trust_hosts.push_back(host);
        return Question<bool>::settled(trust);
    }
    Question<std::optional<std::string>> passphrase(std::string, bool retry) override
    {
        std::lock_guard lock(mutex);
        passphrase_retries.push_back(retry);
        // One answer is used up per question. An exhausted queue gives nullopt, the same as having
        // no answer, so a test queues as many entries as it expects questions.
        auto answer = passphrases.empty() ? std::nullopt : passphrases.front();
        if (!passphrases.empty())
            passphrases.pop_front();
        return Question<std::optional<std::string>>::settled(answer);
    }
    Question<std::optional<PasswordReply>> password(std::string, std::string, bool retry) override
    {
        // The user taking their time: the connection's thread waits between two libssh calls.
        std::this_thread::sleep_for(password_delay);
        std::lock_guard lock(mutex);
        password_retries.push_back(retry);
        auto answer = passwords.empty() ? std::nullopt : passwords.front();
        if (!passwords.empty())
            passwords.pop_front();
        return Question<std::optional<PasswordReply>>::settled(answer);
    }

    // Guards the records and queues while a connection asks. The tests fill and read them without
    // it, before and after connect().
    std::mutex mutex;
    bool trust { true };
    int trust_questions { 0 };
    std::vector<std::string> trust_hosts;
    std::deque<std::optional<std::string>> passphrases;
    std::deque<std::optional<PasswordReply>> passwords;
    std::vector<bool> passphrase_retries;
    std::vector<bool> password_retries;
    // Read before the lock is taken, so set it before connecting.
    std::chrono::milliseconds password_delay { 0 };
};

// A keyring in memory that counts its use.
class MemoryKeyring : public Keyring {
public:
    std::optional<std::string> get(std::string const& account) override
    {
        // Hits and misses both count, while set() and remove() do not. Zero therefore means that
        // nothing was looked up.
        ++lookups;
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
    int lookups { 0 };
};

class ConnectTest : public test::HomeTest {
protected:
    void SetUp() override
    {
        // The base goes first because ssh_dir() is built on its home. Clearing SSH_AUTH_SOCK
        // afterwards keeps the agent of whoever runs the tests out of the login.
        test::HomeTest::SetUp();
        std::filesystem::create_directories(ssh_dir());
        ::unsetenv("SSH_AUTH_SOCK");
    }

    std::string ssh_dir() const { return home() + "/.ssh"; }
    void write_ssh_file(std::string const& name, std::string const& text) const
    {
        // Truncates, so a second call with the same name replaces the file instead of adding to
        // it.
        std::ofstream(ssh_dir() + "/" + name, std::ios::trunc) << text;
    }
    void trust_server(test::Sshd const& sshd) const { write_ssh_file("known_hosts", sshd.known_hosts_line()); }
    std::string server(test::Sshd const& sshd) const { return "sftp://root@127.0.0.1:" + std::to_string(sshd.port()); }

    Result<std::shared_ptr<Sftp>> connect(std::string const& location, ConnectLimits limits = { })
    {
        // Replaces whatever keyring the caller's limits held; limits is a copy, so the caller's
        // own object stays as it was.
        limits.keyring = &keyring;
        auto url = RemoteUrl::parse(location);
        // Not an ASSERT, because gtest's fatal checks return without a value and this function has
        // to return one.
        EXPECT_FALSE(url.is_error());
        return test::block_on(sftp_connect(LoginSettings { home(), true, true }, url.value(), prompter, limits));
    }

    std::shared_ptr<ScriptedPrompter> prompter { std::make_shared<ScriptedPrompter>() };
    MemoryKeyring keyring;
};

// A macro and not a function: GTEST_SKIP returns from the function it stands in, which has to be
// the test body itself. The do/while makes it one statement.
#define SKIP_WITHOUT_SSHD()                                    \
    do {                                                       \
        if (!test::Sshd::can_run())                            \
            GTEST_SKIP() << test::Sshd::why_not();             \
    } while (0)

}
