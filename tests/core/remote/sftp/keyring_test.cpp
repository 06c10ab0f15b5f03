#include "core/remote/sftp/keyring.h"
#include "tests/support/child_case.h"
#include "tests/support/sshd.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace korvel::remote::sftp {
namespace {

// The keyring tests run this binary again in a session of their own (a private D-Bus with an
// unlocked gnome-keyring, or no bus at all), so the process-wide keyring check and the user's
// real keyring stay out of it. The child cases below run only there.
constexpr char const* secret = "pw-9f1c-secret-bytes";

// Every file under `folder` whose bytes hold `needle`. The keyring daemon may outlive its session
// for a moment and replace a file while the walk runs: a walk that loses its way starts again.
std::vector<std::string> files_holding(std::string const& folder, std::string const& needle)
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        std::vector<std::string> found;
        std::error_code error;
        std::filesystem::recursive_directory_iterator it(folder, error), end;
        for (; !error && it != end; it.increment(error)) {
            std::error_code ignored;
            if (it->is_regular_file(ignored) && test::read_file(it->path()).find(needle) != std::string::npos)
                found.push_back(it->path());
        }
        if (!error)
            return found;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ADD_FAILURE() << "could not walk " << folder;
    return { };
}

TEST(KeyringChild, InSession)
{
    if (!test::is_child_case("session"))
        GTEST_SKIP() << "runs inside the keyring session of KeyringTest.GnomeKeyringKeepsPasswords";
    auto& keyring = secret_keyring();
    auto account = keyring_account("ann", "10.0.0.5", 22);
    EXPECT_EQ(account, "ann@10.0.0.5:22");
    ASSERT_TRUE(keyring.set(account, secret));
    EXPECT_EQ(keyring.get(account), std::optional<std::string>(secret));
    EXPECT_EQ(keyring.get("ann@10.0.0.5:2200"), std::nullopt);
    keyring.remove(account);
    EXPECT_EQ(keyring.get(account), std::nullopt);
    ASSERT_TRUE(keyring.set(account, secret)); // Left for the parent's look at the files.
    test::report_child_ran("session");
}

TEST(KeyringChild, WithoutBus)
{
    if (!test::is_child_case("nobus"))
        GTEST_SKIP() << "runs without a session bus for KeyringTest.NothingIsRememberedWithoutASessionBus";
    auto& keyring = secret_keyring();
    EXPECT_FALSE(keyring.set("ann@box:22", secret));
    EXPECT_EQ(keyring.get("ann@box:22"), std::nullopt);
    keyring.remove("ann@box:22");
    test::report_child_ran("nobus");
}

class KeyringTest : public test::HomeTest { };

TEST_F(KeyringTest, GnomeKeyringKeepsPasswords)
{
    if (::access("/usr/bin/gnome-keyring-daemon", X_OK) != 0 || ::access("/usr/bin/dbus-run-session", X_OK) != 0)
        GTEST_SKIP() << "gnome-keyring or dbus is not installed (scripts/deps installs them)";
    // An empty keyring password would make the daemon ask through a prompter that cannot run here.
    // The daemon takes its name on the bus a moment after it starts; asking before that would
    // start a second, locked one through D-Bus activation. It runs in the foreground, so that it
    // is stopped and waited for before the session ends.
    std::string script = "printf %s keyring-unlock | gnome-keyring-daemon --foreground --unlock --components=secrets"
                         " >/dev/null 2>&1 & daemon=$!;"
                         " for i in $(seq 200); do dbus-send --session --print-reply --dest=org.freedesktop.DBus /"
                         " org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null"
                         " | grep -q 'boolean true' && break; sleep 0.05; done;"
                         " \"$0\" --gtest_filter=KeyringChild.InSession; status=$?;"
                         " kill $daemon; wait $daemon; exit $status";
    auto ran = temp() / "ran";
    EXPECT_TRUE(test::run_quietly({ "/usr/bin/dbus-run-session", "--", "/bin/sh", "-c", script, test::self_program() },
        test::child_environment("session", ran)));
    EXPECT_EQ(test::read_file(ran), "session");
    EXPECT_EQ(files_holding(home(), secret), std::vector<std::string> { });
}

TEST_F(KeyringTest, NothingIsRememberedWithoutASessionBus)
{
    auto ran = temp() / "ran";
    EXPECT_TRUE(test::run_quietly({ "/usr/bin/env", "-u", "DBUS_SESSION_BUS_ADDRESS", test::self_program(),
                                      "--gtest_filter=KeyringChild.WithoutBus" },
        test::child_environment("nobus", ran)));
    EXPECT_EQ(test::read_file(ran), "nobus");
    EXPECT_EQ(files_holding(home(), secret), std::vector<std::string> { });
}

}
}
