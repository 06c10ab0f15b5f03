/*
 * Runs real shells on pseudo-terminals and checks size, idleness, working folder, hang-up,
 * descriptors and start failures. A test usually starts a shell, hands its reader and released
 * descriptors to an Output, which gathers the text on a thread, and types through the Pty. Since
 * Output joins that thread when destroyed, and goes before the session declared ahead of it, a
 * test has to end the shell or release the Pty before its scope closes.
 */
#include "core/pty/start_shell.h"

#include "core/pty/pseudo_terminal.h"
#include "core/pty/spawn_shell.h"

#include "tests/support/eventually.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <future>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace korvel::pty {
namespace {

using namespace std::chrono_literals;

// Collects a terminal's output on a thread of its own until the end of the output.
class Output {
public:
    Output(Fd reader, Fd released)
        : m_reader(std::move(reader))
        , m_released(std::move(released))
        , m_thread([this] { run(); })
    {
    }
    // Nothing here asks the thread to stop: the join returns once run() has met the end of the
    // output.
    ~Output() { m_thread.join(); }

    // Searches everything collected so far, not just new output, so text that has already appeared
    // is found at once.
    bool wait_for(std::string const& text, std::chrono::milliseconds limit = 10s)
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, limit, [&] { return m_text.find(text) != std::string::npos; });
    }
    bool wait_for_end(std::chrono::milliseconds limit = 10s)
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, limit, [&] { return m_ended; });
    }
    std::string text()
    {
        std::lock_guard lock(m_lock);
        return m_text;
    }

private:
    void run()
    {
        char buffer[16384];
        for (;;) {
            // There is no timeout: the thread sleeps until the terminal has something to report or
            // m_released becomes readable. Once released, the poll returns at once and the loop
            // reads on until the terminal is empty.
            pollfd ready[2] = { { m_reader.get(), POLLIN, 0 }, { m_released.get(), POLLIN, 0 } };
            ::poll(ready, 2, -1);
            ssize_t length = ::read(m_reader.get(), buffer, sizeof buffer);
            if (length < 0 && errno == EAGAIN && ready[1].revents)
                length = 0; // Released and drained: let go of the terminal.
            // Nothing to read yet, or an interrupted call, leads back to the poll. Other errors
            // fall through and count as the end, such as the EIO that Linux gives on a master when
            // the last slave descriptor is closed.
            if (length < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            std::lock_guard lock(m_lock);
            if (length <= 0) {
                // Ours is the last copy of the master: closing it hangs the terminal up.
                m_reader.reset();
                // Set after the reader is closed, so whoever wait_for_end() lets go on can rely on
                // this copy of the master being gone.
                m_ended = true;
                m_changed.notify_all();
                return;
            }
            m_text.append(buffer, static_cast<std::size_t>(length));
            m_changed.notify_all();
        }
    }

    Fd m_reader;
    Fd m_released;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::string m_text;
    bool m_ended { false };
    // Declared last because members are initialised in this order: run() starts using the
    // descriptors, the lock and the text as soon as the thread exists.
    std::thread m_thread;
};

using test::eventually;

class PtyTest : public test::HomeTest {
protected:
    // The small fixed environment keeps the caller's own settings out of the shell. A test that
    // wants to observe signals passes its own function as send.
    StartedShell start(char const* program, std::uint16_t cols = 80, std::uint16_t rows = 24,
        Killer::SendSignal send = Killer::send_through_pidfd)
    {
        ShellStart request;
        request.cols = cols;
        request.rows = rows;
        request.candidates = { { program, { "-l" } } };
        request.environment = { "PATH=/usr/bin:/bin", "HOME=" + home(), "TERM=dumb", "LANG=C.UTF-8" };
        request.working_folder = home();
        request.send_signal = send;
        auto started = start_shell(request);
        EXPECT_FALSE(started.is_error()) << started.error().message();
        return started.release_value();
    }
};

// Types a command and waits for its answer; the echo of the typed line never holds "<n>!".
bool run(Pty& pty, Output& output, std::string const& command, int mark)
{
    // For "true" and mark 1 this types: true; echo 1'!'. The echoed line shows 1'!' with its
    // quotes, and just the command's output holds 1!. Calls on the same Output need different
    // marks, because an earlier answer would satisfy the wait.
    auto line = command + "; echo " + std::to_string(mark) + "'!'\r";
    EXPECT_OK(pty.write(line));
    return output.wait_for(std::to_string(mark) + "!");
}

TEST_F(PtyTest, ResizeRaisesZeroToOne)
{
    for (char const* shell : { "/bin/bash", "/bin/sh" }) {
        SCOPED_TRACE(shell);
        auto session = start(shell, 0, 0);
        Output output(std::move(session.reader), std::move(session.released));
        ASSERT_TRUE(run(*session.pty, output, "stty size", 1));
        EXPECT_NE(output.text().find("1 1\r\n"), std::string::npos) << output.text();

        // stty prints rows before columns, so "7 1" shows the seven rows kept and the zero columns
        // raised to one.
        ASSERT_OK(session.pty->resize(0, 7));
        ASSERT_TRUE(run(*session.pty, output, "stty size", 2));
        EXPECT_NE(output.text().find("7 1\r\n"), std::string::npos) << output.text();
        session.pty.reset();
        EXPECT_TRUE(output.wait_for_end());
        session.child.wait();
    }
}

TEST_F(PtyTest, IdleAtThePromptAndNotUnderAJob)
{
    for (char const* shell : { "/bin/bash", "/bin/sh" }) {
        SCOPED_TRACE(shell);
        auto session = start(shell);
        Output output(std::move(session.reader), std::move(session.released));
        ASSERT_TRUE(run(*session.pty, output, "true", 1));
        // The mark is printed before the shell is back at its prompt, so idleness is polled for
        // and not checked once.
        EXPECT_TRUE(eventually([&] { return session.pty->idle() == std::optional<bool>(true); }));
        ASSERT_OK(session.pty->write("sleep 2\r"));
        EXPECT_TRUE(eventually([&] { return session.pty->idle() == std::optional<bool>(false); }));
        session.pty.reset();
        session.child.wait();
    }
}

TEST_F(PtyTest, IdleIsFalseWithoutAPid)
{
    auto terminal = open_pseudo_terminal(80, 24);
    ASSERT_OK(terminal);
    // The reader and the writer get descriptors of their own, as Output and the Pty each close
    // what they own.
    auto reader = duplicate_descriptor(terminal.value().master.get());
    auto writer = duplicate_descriptor(terminal.value().master.get());
    ASSERT_OK(reader);
    ASSERT_OK(writer);
    auto child = spawn_on_terminal(terminal.value().slave_path,
        { { "/bin/sh", { } }, { "PATH=/usr/bin:/bin", "HOME=" + home() }, home() });
    ASSERT_OK(child);
    // As long as this process kept a slave descriptor open, the master would not report the end of
    // the output after the shell is gone, and Output would wait on.
    terminal.value().slave.reset();
    auto killer = duplicate_descriptor(child.value().pidfd());
    ASSERT_OK(killer);
    Fd released(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    // Duplicates of an eventfd share one counter, so a signal on the Pty's descriptor also wakes
    // the poll in Output.
    auto released_for_reader = duplicate_descriptor(released.get());
    ASSERT_OK(released_for_reader);
    Pty pty(std::nullopt, std::move(terminal.value().master), writer.release_value(), Killer(killer.release_value()),
        std::move(released));
    Output output(reader.release_value(), released_for_reader.release_value());
    ASSERT_TRUE(run(pty, output, "true", 1));
    EXPECT_EQ(pty.idle(), std::optional<bool>(false));
    EXPECT_EQ(pty.cwd(), std::nullopt);
    pty.kill();
    // No trap is set here, so the hang-up ends the shell, and wait() reports that as 1.
    EXPECT_EQ(child.value().wait(), std::optional<int>(1));
}

TEST_F(PtyTest, CwdFollowsTheShellAndEndsWithIt)
{
    auto session = start("/bin/bash");
    Output output(std::move(session.reader), std::move(session.released));
    ASSERT_TRUE(run(*session.pty, output, "true", 1));
    EXPECT_EQ(session.pty->cwd(), std::optional<std::string>(home()));
    ASSERT_TRUE(run(*session.pty, output, "cd /tmp", 2));
    EXPECT_EQ(session.pty->cwd(), std::optional<std::string>("/tmp"));

    // A folder removed under the shell is reported by the kernel with " (deleted)".
    auto doomed = temp() / "doomed";
    std::filesystem::create_directory(doomed);
    ASSERT_TRUE(run(*session.pty, output, "cd '" + doomed + "'", 3));
    EXPECT_EQ(session.pty->cwd(), std::optional<std::string>(doomed));
    std::filesystem::remove(doomed);
    EXPECT_EQ(session.pty->cwd(), std::nullopt);

    ASSERT_OK(session.pty->write("exit\r"));
    EXPECT_EQ(session.child.wait(), std::optional<int>(0));
    EXPECT_EQ(session.pty->cwd(), std::nullopt);
    // With the shell reaped there is no answer at all, unlike the plain false of a Pty that was
    // built without a pid.
    EXPECT_EQ(session.pty->idle(), std::nullopt);
}

struct SentSignal {
    int pidfd;
    int signal;
    // What send_through_pidfd returned: an errno value such as ESRCH when the process is gone.
    int result;
};
std::mutex sent_lock;
std::vector<SentSignal> sent;

// Really sends the signal before noting it, so a test sees both that the call was made and how the
// kernel answered.
int record_signal(int pidfd, int signal)
{
    int result = Killer::send_through_pidfd(pidfd, signal);
    std::lock_guard lock(sent_lock);
    sent.push_back({ pidfd, signal, result });
    return result;
}

std::string pidfd_owner(int pidfd)
{
    auto info = test::read_file("/proc/self/fdinfo/" + std::to_string(pidfd));
    auto at = info.find("Pid:\t");
    if (at == std::string::npos)
        return { };
    // The 5 is the length of "Pid:" and its tab; the text runs from there to the line's end, so
    // "Pid:", tab, "-1" gives "-1".
    return info.substr(at + 5, info.find('\n', at) - at - 5);
}

TEST_F(PtyTest, AHangUpAfterTheReapSignalsNobody)
{
    auto session = start("/bin/sh", 80, 24, record_signal);
    Output output(std::move(session.reader), std::move(session.released));
    ASSERT_TRUE(run(*session.pty, output, "true", 1));
    ASSERT_OK(session.pty->write("exit 3\r"));
    // The wait has to come before the kill below: a process that has ended but is not yet reaped
    // still accepts signals, and ESRCH would not appear. A pidfd stays tied to its process, so a
    // newcomer with the same pid is not hit.
    EXPECT_EQ(session.child.wait(), std::optional<int>(3));

    sent.clear();
    session.pty->kill();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].signal, SIGHUP);
    EXPECT_EQ(sent[0].result, ESRCH);
    // The descriptor is a pidfd whose process is gone: the kernel shows its pid as -1.
    EXPECT_EQ(pidfd_owner(sent[0].pidfd), "-1");

    // The release hangs up once more, again reaching nobody.
    sent.clear();
    session.pty.reset();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].result, ESRCH);
}

TEST_F(PtyTest, KillHangsUpTheShell)
{
    auto session = start("/bin/bash");
    Output output(std::move(session.reader), std::move(session.released));
    // Outside the line editor, so the shell's own trap handling decides.
    ASSERT_TRUE(run(*session.pty, output, "trap 'echo hup > \"$HOME/hup\"; exit 9' HUP", 1));
    // Bash runs a trap after the foreground command has finished, so the short sleeps let it react
    // quickly. Waiting until the shell is not idle makes sure the loop is running before the
    // hang-up.
    ASSERT_OK(session.pty->write("while :; do sleep 0.1; done\r"));
    ASSERT_TRUE(eventually([&] { return session.pty->idle() == std::optional<bool>(false); }));
    session.pty->kill();
    EXPECT_EQ(session.child.wait(), std::optional<int>(9));
    EXPECT_EQ(test::read_file(home() + "/hup"), "hup\n") << output.text();
}

TEST_F(PtyTest, TheShellHoldsOnlyItsOwnDescriptors)
{
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0); // Deliberately not close-on-exec.
    // A second session is open while the shell under test starts, so its terminal descriptors
    // would show up below if they were inherited.
    auto other = start("/bin/sh");
    Output other_output(std::move(other.reader), std::move(other.released));
    auto session = start("/bin/bash");
    Output output(std::move(session.reader), std::move(session.released));
    ASSERT_TRUE(run(*session.pty, output, "true", 1));

    auto fds = "/proc/" + std::to_string(*session.pty->pid()) + "/fd";
    auto terminal = std::filesystem::read_symlink(fds + "/0").string();
    EXPECT_EQ(terminal.rfind("/dev/pts/", 0), 0u) << terminal;
    int count = 0;
    for (auto const& entry : std::filesystem::directory_iterator(fds)) {
        ++count;
        EXPECT_EQ(std::filesystem::read_symlink(entry.path()).string(), terminal) << entry.path();
    }
    // At least input, output and error are there; the count is not exact because bash may keep a
    // further descriptor of the same terminal.
    EXPECT_GE(count, 3);
    ::close(pair[0]);
    ::close(pair[1]);
    other.pty.reset();
    session.pty.reset();
    other.child.wait();
    session.child.wait();
}

TEST_F(PtyTest, WritesAfterTheShellEndedFail)
{
    auto session = start("/bin/sh");
    Output output(std::move(session.reader), std::move(session.released));
    ASSERT_TRUE(run(*session.pty, output, "true", 1));
    ASSERT_OK(session.pty->write("exit\r"));
    session.child.wait();
    ASSERT_TRUE(output.wait_for_end());
    auto result = session.pty->write("echo\r");
    ASSERT_TRUE(result.is_error());
    // rfind with position 0 tests for a prefix; the reason after the colon is left open.
    EXPECT_EQ(result.error().message().rfind("The terminal is not accepting input: ", 0), 0u) << result.error().message();
}

TEST_F(PtyTest, ACandidateThatCannotStartGivesWayToTheNext)
{
    ShellStart request;
    request.candidates = { { "/nonexistent/shell", { "-l" } }, { "/bin/sh", { "-l" } } };
    request.environment = { "PATH=/usr/bin:/bin", "HOME=" + home() };
    request.working_folder = home();
    auto started = start_shell(request);
    ASSERT_OK(started);
    Output output(std::move(started.value().reader), std::move(started.value().released));
    ASSERT_TRUE(run(*started.value().pty, output, "true", 1));
    started.value().pty.reset();
    started.value().child.wait();

    // When the sole candidate fails, its own error is reported, with the program's path in front.
    // An empty list has no such error to pass on and gets a fixed text.
    request.candidates = { { "/nonexistent/shell", { "-l" } } };
    auto failed = start_shell(request);
    ASSERT_TRUE(failed.is_error());
    EXPECT_EQ(failed.error().message(), "/nonexistent/shell: No such file or directory (os error 2)");

    request.candidates = { };
    failed = start_shell(request);
    ASSERT_TRUE(failed.is_error());
    EXPECT_EQ(failed.error().message(), "no shell found");
}

}
}
