#include "app/native/launch.h"
#include "app/native/open_with.h"
#include "app/native/uncached_apps.h"
#include "tests/support/privileges.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

namespace korvel::native {
namespace {

using test::TempDir;

// Waits for a file that a started fake writes.
std::string wait_for(std::string const& path)
{
    for (int i = 0; i < 200; ++i) {
        auto text = test::read_file(path);
        if (!text.empty())
            return text;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return { };
}

void write_script(TempDir const& dir, std::string const& name, std::string const& body)
{
    dir.write_file(name, "#!/bin/sh\n" + body);
    ::chmod((dir / name).c_str(), 0755);
}

TEST(OpenTerminal, StartsTheTerminalInTheFolderAndLeavesNoZombie)
{
    TempDir dir;
    dir.make_dir("work");
    write_script(dir, "term", "echo \"$PPID\" > '" + dir / "parent" + "'; pwd > '" + dir / "record" + "'\n");
    ::setenv("TERMINAL", (dir / "term").c_str(), 1);
    auto started = open_terminal(dir / "work");
    ::unsetenv("TERMINAL");
    ASSERT_OK(started);
    EXPECT_EQ(wait_for(dir / "record"), dir / "work\n");
    // The terminal is no child of ours, so it can never stay our zombie.
    EXPECT_NE(std::stol(wait_for(dir / "parent")), static_cast<long>(::getpid()));

    ::setenv("TERMINAL", (dir / "missing-terminal").c_str(), 1);
    auto missing = open_terminal(dir / "work");
    ::unsetenv("TERMINAL");
    ASSERT_TRUE(missing.is_error());
}

TEST(OpenTerminal, AFolderThatCannotBeEnteredFailsTheStart)
{
    TempDir dir;
    dir.make_dir("closed");
    ASSERT_EQ(::chmod((dir / "closed").c_str(), 0600), 0);
    write_script(dir, "term", "pwd > '" + dir / "record" + "'\n");
    ::setenv("TERMINAL", (dir / "term").c_str(), 1);
    std::optional<Result<void>> started;
    // The terminal's child takes the dropped permissions of the thread that starts it.
    test::run_with_file_permissions([&] { started = open_terminal(dir / "closed"); });
    ::unsetenv("TERMINAL");
    ASSERT_TRUE(started && started->is_error());
    EXPECT_EQ(started->error().message(), dir / "closed: Permission denied");
}

TEST(OpenUrl, OnlyHttpsAddressesOpen)
{
    for (char const* url : { "http://example.com", "HTTPS://example.com", "file:///etc/passwd", "https:/" }) {
        auto opened = open_url(url);
        ASSERT_TRUE(opened.is_error()) << url;
        EXPECT_EQ(opened.error().message(), "Only https addresses open.");
    }
}

TEST(OpenPath, AMissingItemStartsNothing)
{
    TempDir dir;
    auto opened = open_path(dir / "missing");
    ASSERT_TRUE(opened.is_error());
    EXPECT_EQ(opened.error().message(), "No such file or directory");
}

// GLib reads the data folders once per process, so these run in a fresh copy of the test
// program whose environment names fixture applications only ahead of the system's.
class DesktopFixture {
public:
    DesktopFixture()
    {
        m_dir.make_dir("share/applications");
        m_dir.make_dir("config");
        m_dir.make_dir("files");
        m_dir.write_file("icon.svg",
            "<svg xmlns='http://www.w3.org/2000/svg' width='32' height='32'>"
            "<rect width='32' height='32' fill='red'/></svg>");
        // Perl, unlike a shell, keeps the signal mask it starts with: the mask is recorded first.
        m_dir.write_file("record",
            "#!/usr/bin/perl\nopen(my $status, '<', '/proc/self/status') or die;\nopen(my $mask, '>', '" + m_dir / "mask"
                + "') or die;\nprint $mask grep { /^SigBlk:/ } <$status>;\nclose $mask;\nopen(my $out, '>', '"
                + m_dir / "opened" + "') or die;\nprint $out \"$_\\n\" for @ARGV;\n");
        ::chmod((m_dir / "record").c_str(), 0755);
        app("zeta.desktop", "Zeta Editor", "Icon=" + m_dir / "icon.svg\n");
        app("beta.desktop", "beta 10", "Icon=korvel-no-such-icon\n");
        app("alpha.desktop", "beta 9", "");
        // What update-desktop-database writes; GIO finds the capable applications through it.
        m_dir.write_file("share/applications/mimeinfo.cache",
            "[MIME Cache]\ntext/plain=beta.desktop;zeta.desktop;alpha.desktop;\n");
        m_dir.write_file("config/mimeapps.list",
            "[Default Applications]\ntext/plain=zeta.desktop\ninode/directory=zeta.desktop\n");
        // The system's MIME database, but none of the system's applications: what is installed
        // on the machine must not change which application is the default here.
        m_dir.make_dir("system");
        ::symlink("/usr/share/mime", (m_dir / "system/mime").c_str());
        ::setenv("XDG_DATA_DIRS", (m_dir / "share:" + m_dir / "system").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (m_dir / "data-home").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (m_dir / "config").c_str(), 1);
        ::setenv("XDG_CONFIG_DIRS", (m_dir / "config").c_str(), 1);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + m_dir / "no-bus").c_str(), 1);
    }

    TempDir const& dir() const { return m_dir; }
    std::string opened() const { return wait_for(m_dir / "opened"); }
    // Whether the last application started held no signal, though the thread that asked for it
    // held SIGINT and SIGTERM (see hold_quit_signals).
    bool started_with_no_signal_held() const { return test::read_file(m_dir / "mask") == "SigBlk:\t0000000000000000\n"; }

private:
    void app(std::string const& file, std::string const& name, std::string const& extra)
    {
        m_dir.write_file("share/applications/" + file,
            "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + m_dir / "record"
                + " %F\nMimeType=text/plain;inode/directory;\n" + extra);
    }

    TempDir m_dir;
};

int fail(char const* what)
{
    std::fprintf(stderr, "%s\n", what);
    return 1;
}

// As the program's worker threads do, which run these calls.
void hold_quit_signals()
{
    sigset_t quit;
    sigemptyset(&quit);
    sigaddset(&quit, SIGINT);
    sigaddset(&quit, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &quit, nullptr);
}

int list_and_open()
{
    hold_quit_signals();
    DesktopFixture fixture;
    auto const& dir = fixture.dir();
    dir.write_file("files/note.txt", "text");
    auto icons = dir / "cache/app-icons";
    auto apps = open_with_apps_blocking(dir / "files/note.txt", icons);
    std::vector<OpenWithApp> ours;
    for (auto const& app : apps) {
        if (app.path.starts_with(dir.path()))
            ours.push_back(app);
    }
    if (ours.size() != 3 || apps.front().path != dir / "share/applications/zeta.desktop")
        return fail("the default does not come first");
    if (!ours[0].is_default || ours[1].is_default || ours[1].name != "beta 9" || ours[2].name != "beta 10")
        return fail("the others are not in natural order");
    auto icon = ours[0].icon.value_or("");
    if (icon != icons + "/" + icon_file_name(ours[0].path) || !test::read_file(icon).starts_with("\x89PNG"))
        return fail("no PNG icon for the default");
    if (ours[1].icon || ours[2].icon)
        return fail("an icon that cannot be found is not null");

    if (open_with_blocking({ dir / "files/note.txt", dir / "files/-x" }, dir / "record").is_error() == false)
        return fail("a file that is no .desktop file was launched");
    if (open_with_blocking({ dir / "files/note.txt" }, ours[1].path).is_error())
        return fail("open_with failed");
    if (fixture.opened() != dir / "files/note.txt\n")
        return fail("open_with did not hand over the item");
    if (!fixture.started_with_no_signal_held())
        return fail("open_with started the application with signals held");

    return 0;
}

// No folder holds a mimeinfo.cache: the applications come from the MimeType lines themselves.
int list_without_mime_cache()
{
    TempDir dir;
    auto entry = [&](std::string const& file, std::string const& name, std::string const& extra) {
        dir.write_file(file, "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=true %F\n" + extra);
    };
    entry("data-home/applications/viewer.desktop", "Viewer", "MimeType=text/plain;\n");
    // The same id lower down is the one the data home's file hides.
    entry("share/applications/viewer.desktop", "Hidden Viewer", "MimeType=text/plain;\n");
    entry("share/applications/tools/editor.desktop", "Editor", "MimeType=image/png;text/plain;\n");
    entry("share/applications/gone.desktop", "Gone", "MimeType=text/plain;\nHidden=true\n");
    entry("share/applications/absent.desktop", "Absent", "MimeType=text/plain;\nTryExec=korvel-no-such-program\n");
    entry("share/applications/pictures.desktop", "Pictures", "MimeType=image/png;\n");
    dir.write_file("files/note.txt", "text");
    dir.write_file("files/main.c", "int main;\n");
    ::setenv("XDG_DATA_HOME", (dir / "data-home").c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (dir / "share").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", (dir / "config").c_str(), 1);

    auto names_for = [&](std::string const& file) {
        std::vector<std::string> names;
        for (auto const& app : open_with_apps_blocking(dir / file, dir / "icons"))
            names.push_back(app.name + " " + app.path.substr(dir.path().size()));
        return names;
    };
    std::vector<std::string> const expected = { "Editor /share/applications/tools/editor.desktop",
        "Viewer /data-home/applications/viewer.desktop" };
    if (names_for("files/note.txt") != expected)
        return fail("the applications that name the type are not all listed, once each");
    // A C source is a kind of plain text.
    if (names_for("files/main.c") != expected)
        return fail("the applications of the type's parent are not listed");

    // Where a folder has its cache, the cache decides, as GIO reads it.
    dir.write_file("share/applications/mimeinfo.cache", "[MIME Cache]\nimage/png=pictures.desktop;\n");
    auto const uncached = uncached_apps_for_type(application_folders(), "text/plain");
    if (uncached.size() != 1 || g_app_info_get_name(G_APP_INFO(uncached[0].get())) != std::string("Viewer"))
        return fail("a folder with a mimeinfo.cache is read again");
    return 0;
}

int open_and_reveal()
{
    hold_quit_signals();
    DesktopFixture fixture;
    auto const& dir = fixture.dir();
    dir.write_file("files/note.txt", "text");
    if (open_path(dir / "files/note.txt").is_error())
        return fail("open_path failed");
    if (fixture.opened() != dir / "files/note.txt\n")
        return fail("open_path did not hand the item to the default application");
    if (!fixture.started_with_no_signal_held())
        return fail("open_path started the application with signals held");
    ::unlink((dir / "opened").c_str());

    // An executable is opened in a handler, never run.
    write_script(dir, "files/run-me", "touch '" + dir / "ran" + "'\n");
    (void)open_path(dir / "files/run-me");
    // Once its handler has it, the script would have run by now if it were going to.
    if (fixture.opened() != dir / "files/run-me\n")
        return fail("the executable was not handed to the default application");
    if (::access((dir / "ran").c_str(), F_OK) == 0)
        return fail("an executable was run");
    ::unlink((dir / "opened").c_str());

    // Without a file manager on the bus, the enclosing folder opens.
    ::symlink((dir / "files/note.txt").c_str(), (dir / "link").c_str());
    if (reveal_path(dir / "link").is_error())
        return fail("reveal_path failed");
    if (fixture.opened() != dir / "files\n")
        return fail("reveal_path did not open the resolved item's folder");
    if (!fixture.started_with_no_signal_held())
        return fail("reveal_path started the file manager with signals held");
    return 0;
}

TEST(DesktopApps, ListAndOpenWith)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(list_and_open()), testing::ExitedWithCode(0), "");
}

TEST(DesktopApps, ListWithoutAMimeCache)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(list_without_mime_cache()), testing::ExitedWithCode(0), "");
}

TEST(DesktopApps, OpenAndReveal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(open_and_reveal()), testing::ExitedWithCode(0), "");
}

}
}
