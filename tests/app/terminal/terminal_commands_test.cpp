/*
 * Drives the terminal commands through the dispatcher against real shells, then checks both the
 * direct answers and what arrives on the terminal's channel. The usual path is to open a shell on
 * a numbered channel, run one harmless command so that the shell is known to be reading input, and
 * then act and look at the recorded output or exit. The shell list and the environment have to be
 * set before the open, because the shell takes both when it starts. Where a test searches the
 * output, the typed line is worded so that its own echo cannot match.
 */
#include "tests/app/terminal/terminal_harness.h"
#include "tests/support/eventually.h"
#include "tests/support/numbered_write.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sys/socket.h>
#include <unistd.h>

namespace korvel::test {
namespace {

using namespace std::chrono_literals;

// Keeps the order given, which matters because a candidate that cannot start gives way to the next
// one. The -l argument starts each program as a login shell.
std::vector<pty::ShellCandidate> only(std::vector<std::string> programs)
{
    std::vector<pty::ShellCandidate> out;
    for (auto& program : programs)
        out.push_back({ std::move(program), { "-l" } });
    return out;
}

// Sets or unsets an environment variable for one scope.
class ScopedVariable {
public:
    // No value unsets the variable, while an empty string sets it to nothing; the LANG cases
    // depend on that difference.
    ScopedVariable(char const* name, std::optional<std::string> value) : m_name(name)
    {
        // The old value is copied before the change, since setenv may invalidate the pointer that
        // getenv returned.
        if (char const* old = std::getenv(name))
            m_old = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedVariable()
    {
        // A variable that was absent before is unset again rather than left behind as an empty
        // one.
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    // Holds the pointer and not the text, so the name has to outlive the object, as a string
    // literal does.
    char const* m_name;
    std::optional<std::string> m_old;
};

// What term_info answers for an id without a session: both fields null, in an ordinary answer
// rather than an error.
Json const no_info = { { "cwd", nullptr }, { "idle", nullptr } };

TEST_F(TerminalTest, APageThatGoesEndsItsShellsAndNoOther)
{
    auto first = open(1, home());
    auto second = open(2, home());
    ASSERT_TRUE(run(first, 1, "true"));
    ASSERT_TRUE(run(second, 2, "true"));

    // Runs the callbacks registered for channel 1 alone. The exit is then waited for, because the
    // shell process ends in its own time.
    channel(1)->go();
    EXPECT_TRUE(channel(1)->wait_for_exit().has_value());
    EXPECT_EQ(info(first), no_info);
    // The second shell has to run a fresh command, which shows more than its session still being
    // listed.
    EXPECT_TRUE(run(second, 2, "true"));
    EXPECT_NE(info(second)["cwd"], nullptr);
}

TEST_F(TerminalTest, IdsCountUpAndAFailedOpenUsesOneUp)
{
    EXPECT_EQ(open(1), 1u);
    EXPECT_EQ(open(2), 2u);

    // A refusal of the arguments takes no id.
    auto refused = call("term_open", { { "cwd", "" }, { "cols", 70000 }, { "rows", 24 }, { "onEvent", { { "__channel", std::uint64_t { 3 } } } } });
    // The refused arguments answer with a plain string, unlike the failures below, which answer
    // with a code and a message.
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.value.is_string()) << refused.value.dump();

    terminals().set_shells([] { return only({ "/nonexistent/shell" }); });
    auto failed = call("term_open", { { "cwd", "" }, { "cols", 80 }, { "rows", 24 }, { "onEvent", { { "__channel", std::uint64_t { 3 } } } } });
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.value, Json({ { "code", "other" },
        { "message", "Could not start the terminal: /nonexistent/shell: No such file or directory (os error 2)" } }));
    // A failed open is told in the answer alone; its channel gets neither output nor an exit.
    EXPECT_TRUE(channel(3)->messages().empty());

    terminals().set_shells([] { return std::vector<pty::ShellCandidate> { }; });
    auto none = call("term_open", { { "cwd", "" }, { "cols", 80 }, { "rows", 24 }, { "onEvent", { { "__channel", std::uint64_t { 4 } } } } });
    EXPECT_EQ(none.value, Json({ { "code", "other" }, { "message", "Could not start the terminal: no shell found" } }));

    // A first candidate that cannot start gives way to the next.
    terminals().set_shells([] { return only({ "/nonexistent/shell", "/bin/sh" }); });
    auto id = open(5);
    // The count runs 1 and 2 for the opened terminals, nothing for the refused arguments, 3 for
    // the shell that is missing and 4 for the empty shell list, so this one is 5. The missing
    // first candidate here costs no id of its own.
    EXPECT_EQ(id, 5u);
    EXPECT_TRUE(run(id, 5, "true"));
}

TEST_F(TerminalTest, StartsInTheFolderItIsGivenOrAtHome)
{
    temp().make_dir("folder");
    temp().write_file("file.txt", "x");
    std::filesystem::create_directory_symlink(temp() / "folder", temp() / "link");
    // The shell's folder is reported with links resolved, so the home folder is resolved too
    // before it is compared.
    auto resolved_home = std::filesystem::canonical(home()).string();

    struct Case {
        char const* label;
        std::string cwd;
        std::optional<std::string> home;
        std::string expected;
    };
    // The order of fallback is the folder asked for, then HOME, then the root. A path that is
    // missing or names a file counts as no folder, and the same holds for HOME in the last case.
    Case const cases[] = {
        { "a folder", temp() / "folder", home(), temp() / "folder" },
        { "a link to a folder", temp() / "link", home(), temp() / "folder" },
        { "empty", "", home(), resolved_home },
        { "missing", temp() / "missing", home(), resolved_home },
        { "a file", temp() / "file.txt", home(), resolved_home },
        { "HOME unset", "", std::nullopt, "/" },
        { "HOME names no folder", temp() / "missing", temp() / "missing", "/" },
    };
    std::uint64_t channel_id = 10;
    // Each case has its own channel, 11 to 17, so output from an earlier shell cannot satisfy the
    // wait in run.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        // Set before the open and restored at the end of each round, after the terminal has been
        // told to close.
        ScopedVariable variable("HOME", c.home);
        auto id = open(++channel_id, c.cwd);
        ASSERT_TRUE(run(id, channel_id, "true"));
        EXPECT_EQ(info(id)["cwd"], Json(c.expected));
        call("term_close", { { "id", id } });
    }
}

TEST_F(TerminalTest, StartsInAFolderWhoseNameIsNotUtf8AsItIsShown)
{
    // The byte FF can never occur in UTF-8, so a page can only show and send this name with U+FFFD
    // in its place. The open has to find the real folder from that shown form.
    temp().make_dir("bad\xFF");
    temp().write_file("bad\xFF/marker", "inside-the-folder\n");
    auto id = open(1, temp() / "bad\uFFFD");
    // The relative path makes the shell's own working folder the thing under test, since a
    // fallback to home would find no marker.
    ASSERT_TRUE(run(id, 1, "cat marker"));
    EXPECT_NE(channel(1)->output().find("inside-the-folder"), std::string::npos) << channel(1)->output();

    // Two names that show alike: either could be meant, so the terminal is not opened.
    temp().make_dir("bad\xFE");
    // The names ending in FF and FE both show as the same text, so the match is no longer unique.
    auto refused = call("term_open",
        { { "cwd", temp() / "bad\uFFFD" }, { "cols", 80 }, { "rows", 24 }, { "onEvent", { { "__channel", std::uint64_t { 2 } } } } });
    EXPECT_EQ(refused.value.value("code", ""), "other") << refused.value.dump();
}

TEST_F(TerminalTest, ZeroColumnsAndRowsMakeAOneByOneTerminal)
{
    auto id = open(1, home(), 0, 0);
    ASSERT_TRUE(run(id, 1, "stty size"));
    // stty prints rows before columns. Both zeros are raised to 1, and the terminal turns the
    // newline into a carriage return and a newline.
    EXPECT_NE(channel(1)->output().find("1 1\r\n"), std::string::npos) << channel(1)->output();

    EXPECT_EQ(call("term_resize", { { "id", id }, { "cols", 0 }, { "rows", 9 } }).value, Json(nullptr));
    ASSERT_TRUE(run(id, 1, "stty size"));
    // Only the zero is raised: 0 columns and 9 rows give "9 1".
    EXPECT_NE(channel(1)->output().find("9 1\r\n"), std::string::npos) << channel(1)->output();
}

TEST_F(TerminalTest, SetsTheTerminalVariables)
{
    struct Case {
        char const* label;
        char const* shell;
        std::optional<std::string> lang;
        std::string expected;
    };
    // A default LANG is supplied only when the variable is absent. A value that is set, even an
    // empty one, reaches the shell unchanged.
    Case const cases[] = {
        { "LANG unset, bash", "/bin/bash", std::nullopt, "[xterm-256color|truecolor|Korvel|en_US.UTF-8]" },
        { "LANG set, sh", "/bin/sh", "C.UTF-8", "[xterm-256color|truecolor|Korvel|C.UTF-8]" },
        { "LANG empty, sh", "/bin/sh", "", "[xterm-256color|truecolor|Korvel|]" },
    };
    // These two are given other values first, so the test fails if the shell merely inherits them.
    ScopedVariable term("TERM", "dumb");
    ScopedVariable program("TERM_PROGRAM", "Other");
    std::uint64_t channel_id = 0;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        ScopedVariable lang("LANG", c.lang);
        // Copied into a string that the lambda captures by value, so the shell list does not
        // depend on the loop variable.
        std::string shell = c.shell;
        terminals().set_shells([shell] { return only({ shell }); });
        auto id = open(++channel_id);
        // The form ${LANG-unset} prints "unset" only for a missing variable; with a colon before
        // the dash it would do so for an empty one as well and hide the third case.
        ASSERT_TRUE(run(id, channel_id, "echo \"[$TERM|$COLORTERM|$TERM_PROGRAM|${LANG-unset}]\""));
        EXPECT_NE(channel(channel_id)->output().find(c.expected + "\r\n"), std::string::npos) << channel(channel_id)->output();
    }
}

TEST_F(TerminalTest, ACharacterSplitBetweenReadsArrivesWhole)
{
    auto id = open(1);
    // The euro sign is E2 82 AC, in octal 342 202 254. The pause parts the first two bytes from
    // the last, so they come in different reads and the incomplete start has to be held back until
    // the rest is there.
    ASSERT_TRUE(run(id, 1, "printf '<\\342\\202'; sleep 0.3; printf '\\254>\\n'"));
    std::string const euro = "<\xE2\x82\xAC>";
    auto messages = channel(1)->messages();
    bool whole = false;
    for (auto const& message : messages) {
        auto data = message["data"].get<std::string>();
        // EF BF BD is U+FFFD, which would appear if either half were decoded alone.
        EXPECT_EQ(data.find("\xEF\xBF\xBD"), std::string::npos) << data;
        // Looked for within one message, because output() joins the messages and would hide a
        // split. The "<" is left out here since it may be sent ahead of the held bytes.
        whole = whole || data.find("\xE2\x82\xAC>") != std::string::npos;
    }
    EXPECT_TRUE(whole);
    EXPECT_NE(channel(1)->output().find(euro), std::string::npos);
}

TEST_F(TerminalTest, ExitSendsTheRestOfTheOutputThenTheCode)
{
    for (char const* shell : { "/bin/bash", "/bin/sh" }) {
        SCOPED_TRACE(shell);
        std::string program = shell;
        terminals().set_shells([program] { return only({ program }); });
        std::uint64_t channel_id = program == "/bin/sh" ? 2 : 1;
        auto id = open(channel_id);
        ASSERT_TRUE(run(id, channel_id, "true"));
        // The sum becomes 42 only when the shell evaluates it, so "goodbye42" cannot come from the
        // echo of the typed line.
        ASSERT_TRUE(write(id, "echo goodbye$((6*7)); exit\r").ok);
        auto exit = channel(channel_id)->wait_for_exit();
        ASSERT_TRUE(exit.has_value());
        EXPECT_EQ(*exit, Json({ { "kind", "exit" }, { "code", 0 } }));
        auto messages = channel(channel_id)->messages();
        // The exit closes the stream: no output may follow it, even output that was still unread
        // when the shell ended.
        EXPECT_EQ(messages.back(), *exit);
        EXPECT_NE(channel(channel_id)->output().find("goodbye42"), std::string::npos);
        for (auto const& message : messages) {
            if (message["kind"] == "output") {
                EXPECT_FALSE(message["data"].get<std::string>().empty());
            }
        }
        // Checked without waiting, so the session must already be out of the table when the exit
        // message is seen.
        EXPECT_EQ(info(id), no_info);
        EXPECT_EQ(terminals().find(id), nullptr);
    }
}

TEST_F(TerminalTest, AShellEndedByASignalReportsOne)
{
    auto id = open(1);
    ASSERT_TRUE(run(id, 1, "true"));
    ASSERT_TRUE(write(id, "kill -KILL $$\r").ok);
    auto exit = channel(1)->wait_for_exit();
    ASSERT_TRUE(exit.has_value());
    // A shell killed by a signal has no exit status of its own. It is reported as 1, not as the
    // 137 (128 + 9) that a parent shell would show.
    EXPECT_EQ(*exit, Json({ { "kind", "exit" }, { "code", 1 } }));
}

TEST_F(TerminalTest, CloseHangsUpTheShellAndItsExitStillArrives)
{
    terminals().set_shells([] { return only({ "/bin/bash" }); });
    auto id = open(1);
    // The single quotes keep $HOME unexpanded until the trap runs. Status 7 tells an exit through
    // the trap from the 1 reported for a death by signal.
    ASSERT_TRUE(run(id, 1, "trap 'echo hup > \"$HOME/hup\"; exit 7' HUP"));
    // Waiting on a job rather than in the line editor, so that the trap decides how it ends.
    ASSERT_TRUE(write(id, "while :; do sleep 0.1; done\r").ok);
    ASSERT_TRUE(busy(id));
    EXPECT_EQ(call("term_close", { { "id", id } }).value, Json(nullptr));
    // The id stops working as soon as the close has answered, while the shell may still be running
    // its trap. The channel outlives the id and carries the exit.
    EXPECT_EQ(info(id), no_info);
    auto exit = channel(1)->wait_for_exit();
    ASSERT_TRUE(exit.has_value());
    EXPECT_EQ(*exit, Json({ { "kind", "exit" }, { "code", 7 } }));
    EXPECT_EQ(read_file(home() + "/hup"), "hup\n");
}

TEST_F(TerminalTest, ABackgroundJobDelaysTheExitByAtMostHalfASecond)
{
    auto id = open(1);
    ASSERT_TRUE(run(id, 1, "true"));
    // Taken before the line is typed, so the measured time covers the shell's own work as well as
    // the delay.
    auto before = std::chrono::steady_clock::now();
    // The job outlasts any bound a loaded machine needs; it is ended once the exit is seen.
    auto job = home() + "/job.pid";
    // The background sleep inherits the terminal and keeps it open after the shell has gone, so
    // waiting for the output to end would take the full 60 seconds.
    ASSERT_TRUE(write(id, "sleep 60 & echo $! > '" + job + "'; exit\r").ok);
    auto exit = channel(1)->wait_for_exit(30s);
    auto waited = std::chrono::steady_clock::now() - before;
    auto pid = std::atoi(read_file(job).c_str());
    // atoi gives 0 when the text holds no number, and kill with pid 0 would signal the test's own
    // process group.
    if (pid > 0)
        ::kill(pid, SIGKILL);
    ASSERT_TRUE(exit.has_value());
    EXPECT_EQ(*exit, Json({ { "kind", "exit" }, { "code", 0 } }));
    // The lower bound sits a little under the half second to allow for timing. The upper one
    // leaves room for a slow machine yet stays far below the job's 60 seconds.
    EXPECT_GE(waited, 450ms);
    EXPECT_LT(waited, 20s) << "the exit waited for the background job";
}

TEST_F(TerminalTest, UnknownIdsAreNoError)
{
    EXPECT_EQ(info(77), no_info);
    EXPECT_EQ(call("term_write", { { "id", 77 }, { "data", "x" } }).value, Json(nullptr));
    EXPECT_EQ(call("term_cd", { { "id", 77 }, { "path", "/tmp" } }).value, Json(nullptr));
    EXPECT_EQ(call("term_resize", { { "id", 77 }, { "cols", 80 }, { "rows", 24 } }).value, Json(nullptr));
    EXPECT_EQ(call("term_close", { { "id", 77 } }).value, Json(nullptr));
    // 4294967296 is 2 to the 32nd, one more than a 32-bit id can hold. It has to be refused as an
    // argument instead of wrapping round to 0.
    auto refused = call("term_info", { { "id", 4294967296 } });
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.value.is_string());
}

TEST_F(TerminalTest, InfoTellsTheFolderAndWhetherTheShellIsIdle)
{
    for (char const* shell : { "/bin/bash", "/bin/sh" }) {
        SCOPED_TRACE(shell);
        std::string program = shell;
        terminals().set_shells([program] { return only({ program }); });
        std::uint64_t channel_id = program == "/bin/sh" ? 2 : 1;
        auto id = open(channel_id, home());
        ASSERT_TRUE(run(id, channel_id, "cd /tmp"));
        EXPECT_EQ(info(id), Json({ { "cwd", "/tmp" }, { "idle", true } }));
        ASSERT_TRUE(write(id, "sleep 2\r").ok);
        // The sleep has to last long enough for one of busy's polls to fall within it.
        EXPECT_TRUE(busy(id));
        EXPECT_EQ(info(id)["cwd"], Json("/tmp"));
        call("term_close", { { "id", id } });
    }
}

TEST_F(TerminalTest, CdTypesAQuotedLineAndRefusesControlCharacters)
{
    // The quote, the space and the dash would each upset a line typed without quoting.
    auto folder = temp() / "it's -x";
    std::filesystem::create_directory(folder);
    auto id = open(1, home());
    ASSERT_TRUE(run(id, 1, "true"));
    EXPECT_EQ(call("term_cd", { { "id", id }, { "path", folder } }).value, Json(nullptr));
    // term_cd only types a line, so its answer does not mean that the folder has changed. The mark
    // of this later command shows that the shell has got past it.
    ASSERT_TRUE(run(id, 1, "true"));
    EXPECT_EQ(info(id)["cwd"], Json(folder));

    Json const refusal = { { "code", "other" },
        { "message", "This folder\u2019s name holds a control character, so Korvel won\u2019t type it into the terminal." } };
    // Covers the control characters below space, DEL, and the range 80 to 9F, which UTF-8 writes
    // as C2 and a second byte. 15 is Ctrl-U, which clears the line, and the carriage return would
    // then submit what follows. The last literal is in two pieces because the digits 31 would
    // otherwise be read as part of the \x9B escape.
    std::string const paths[] = { "/tmp/a\tb", "/tmp/a\nb", "/tmp/x\x15touch pwned\r", "/tmp/\x1B[31m", "/tmp/a\x7F",
        "/tmp/a\xC2\x85", "/tmp/\xC2\x9B" "31m" };
    // Marks where the earlier, accepted change of folder ends, so that its echo is not searched.
    auto before = channel(1)->output().size();
    for (auto const& path : paths) {
        SCOPED_TRACE(path);
        EXPECT_EQ(call("term_cd", { { "id", id }, { "path", path } }).value, refusal);
    }
    // Anything typed by the refused calls would be echoed before this command's mark, so the
    // search below cannot run too early.
    ASSERT_TRUE(run(id, 1, "true"));
    // Nothing was typed: no change-folder line reached the terminal's echo.
    auto typed = channel(1)->output().substr(before);
    EXPECT_EQ(typed.find("cd --"), std::string::npos) << typed;
    EXPECT_EQ(typed.find("pwned"), std::string::npos) << typed;
    EXPECT_EQ(info(id)["cwd"], Json(folder));
}

TEST_F(TerminalTest, CdReachesAnAccentedFolderWhenTheShellReadsNoUtf8)
{
    // Under LANG=C readline turns bytes above ASCII into Escape and a key.
    ScopedVariable lang("LANG", "C");
    // LC_ALL and LC_CTYPE take precedence over LANG, so either one could bring UTF-8 back.
    ScopedVariable all("LC_ALL", std::nullopt);
    ScopedVariable type("LC_CTYPE", std::nullopt);
    terminals().set_shells([] { return only({ "/bin/bash" }); });
    // Every byte here is above ASCII. Readline would take 8D as Escape and 0D, the Return key, so
    // the name cannot be typed as plain bytes.
    auto folder = temp() / "\xC3\x8D\xC3\x9E\xC2\xA3";
    std::filesystem::create_directory(folder);
    auto id = open(1, home());
    ASSERT_TRUE(run(id, 1, "true"));
    auto before = channel(1)->output().size();
    EXPECT_EQ(call("term_cd", { { "id", id }, { "path", folder } }).value, Json(nullptr));
    ASSERT_TRUE(run(id, 1, "true"));
    EXPECT_EQ(info(id)["cwd"], Json(folder));
    auto typed = channel(1)->output().substr(before);
    EXPECT_EQ(typed.find("No such file"), std::string::npos) << typed;
    EXPECT_EQ(typed.find("not found"), std::string::npos) << typed;
}

TEST_F(TerminalTest, TheShellHoldsOnlyItsOwnDescriptors)
{
    int pair[2];
    // The pair is made without close-on-exec, so a started shell would inherit both ends unless
    // they are closed for it. The first terminal, still open, tests the same for the descriptors
    // of another session.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    auto first = open(1);
    ASSERT_TRUE(run(first, 1, "true"));
    auto second = open(2);
    // The echo shows "pid%sdip", which the pattern cannot match because it asks for digits.
    ASSERT_TRUE(run(second, 2, "printf 'pid%sdip\\n' \"$$\""));
    auto output = channel(2)->output();
    std::smatch found;
    ASSERT_TRUE(std::regex_search(output, found, std::regex("pid([0-9]+)dip"))) << output;
    auto pid = found[1].str();

    auto fds = "/proc/" + pid + "/fd";
    // Descriptor 0 is the shell's terminal, and each other open descriptor has to lead to that
    // same device.
    auto terminal = std::filesystem::read_symlink(fds + "/0").string();
    int count = 0;
    for (auto const& entry : std::filesystem::directory_iterator(fds)) {
        ++count;
        EXPECT_EQ(std::filesystem::read_symlink(entry.path()).string(), terminal) << entry.path();
    }
    // Guards against an empty listing, which would pass the loop unchecked: input, output and
    // error must be there.
    EXPECT_GE(count, 3);
    ::close(pair[0]);
    ::close(pair[1]);
}

TEST_F(TerminalTest, WritesToAShellThatReadsNothingAnswerAtOnceAndReachItInOrderOnceItReads)
{
    auto id = open(1, home());
    ASSERT_TRUE(run(id, 1, "true"));
    // The shell runs a loop that reads nothing until the file "go" appears, then keeps what it
    // reads in "out".
    ASSERT_TRUE(write(id, "touch started; until [ -e go ]; do sleep 0.05; done; cat > out\r").ok);
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(home() + "/started"); }, 30s)) << "the loop never started";

    // 40 writes of 16 KiB, each of lines that name it. Each is answered at once: taken into the
    // session's buffer, or, past its bound, refused. None waits for the shell in a request.
    std::string accepted;
    std::vector<int> taken;
    for (int number = 0; number < 40; ++number) {
        auto bytes = numbered_write(number);
        auto sink = std::make_shared<RecordingSink>();
        // Dispatched directly rather than through call, so that the wait has its own limit and the
        // sink can be asked whether an answer came at all.
        shell::Request request { "main", "term_write", { { "id", id }, { "data", bytes } }, shell::Reply(sink) };
        ASSERT_TRUE(dispatch_command(request, { m_app, m_state, m_runtime }));
        auto answer = sink->wait(5s);
        ASSERT_EQ(sink->count(), 1u) << "write " << number << " waited for the shell";
        if (answer.ok) {
            taken.push_back(number);
            // Collects just the writes that were taken, which is exactly what the shell must read
            // later.
            accepted += bytes;
            continue;
        }
        EXPECT_EQ(answer.value.value("code", ""), "other") << answer.value.dump();
        EXPECT_EQ(answer.value.value("message", ""), "The terminal is not accepting input: its shell isn\u2019t reading what was typed.");
    }
    ASSERT_FALSE(taken.empty());
    // The 40 writes come to 640 KiB, which has to be more than the buffer and the terminal take
    // together.
    ASSERT_LT(taken.size(), 40u) << "no write was refused";
    // Sent one after another, the writes taken are the first ones: once the buffer is full it
    // stays full while the shell reads nothing.
    EXPECT_EQ(taken.back(), static_cast<int>(taken.size()) - 1);
    EXPECT_EQ(info(id)["idle"], Json(false));

    // Once the shell reads, it gets what was taken, whole and in order.
    std::ofstream(home() + "/go");
    auto out = home() + "/out";
    // The size may pass the expected one, so surplus bytes end the wait and are then caught by the
    // comparison.
    ASSERT_TRUE(eventually(
        [&] { return std::filesystem::exists(out) && std::filesystem::file_size(out) >= accepted.size(); }, 30s))
        << "the shell read only part of the writes";
    // Compared inside EXPECT_TRUE, so a failure does not print both long strings.
    EXPECT_TRUE(read_file(out) == accepted) << "the shell read other bytes than were written";
    call("term_close", { { "id", id } });
}
}
}
