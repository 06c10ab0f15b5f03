/*
 * Starts a Python helper script and talks to it through two pipes: its standard output brings
 * lines that say what it holds, and closing its standard input tells it to let go. start() hands
 * out an object only after the script said "ready"; wait_until_held() reads on from the same
 * stream, and m_pending keeps what was read past a line's end. The destructor releases, ends and
 * reaps the script.
 */
#include "tests/support/held_calls.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

extern char** environ;

namespace korvel::test {

namespace {

// A guard against a script that never answers, not a measure of anything.
constexpr auto answer_limit = std::chrono::minutes(1);

}

std::unique_ptr<HeldCalls> HeldCalls::start(std::string const& script, std::vector<std::string> const& arguments,
    std::string& why)
{
    int input[2];
    int output[2];
    // Close-on-exec keeps the parent's ends out of the script: if it inherited the write end of
    // its own input, it would never see that input end. The dup2 copies made below do not carry
    // the flag.
    if (::pipe2(input, O_CLOEXEC) != 0) {
        why = "pipe failed";
        return nullptr;
    }
    if (::pipe2(output, O_CLOEXEC) != 0) {
        ::close(input[0]);
        ::close(input[1]);
        why = "pipe failed";
        return nullptr;
    }
    auto file = std::string(KORVEL_SOURCE_DIR) + "/tests/support/" + script;
    std::vector<char*> argv { const_cast<char*>("/usr/bin/python3"), file.data() };
    for (auto const& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(output[1]);
    if (rc != 0) {
        ::close(input[1]);
        ::close(output[0]);
        why = "could not start " + script;
        return nullptr;
    }
    // Owned from here on, so the null return below also ends and reaps the script.
    std::unique_ptr<HeldCalls> held(new HeldCalls(pid, input[1], output[0]));
    auto line = held->read_line();
    if (line != "ready") {
        why = line.empty() ? script + " ended" : line;
        return nullptr;
    }
    return held;
}

HeldCalls::~HeldCalls()
{
    release();
    // Released first, so nothing it held waits on it once it has gone.
    ::kill(m_pid, SIGTERM);
    ::close(m_output);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
}

bool HeldCalls::wait_until_held(std::size_t count)
{
    // The count is a running total since the start: after a wait for 1, a wait for 3 needs two
    // more lines. The time limit applies to each line anew.
    while (m_held < count) {
        auto line = read_line();
        if (line.empty())
            return false;
        if (line.starts_with("held "))
            ++m_held;
    }
    return true;
}

void HeldCalls::release()
{
    if (m_input < 0)
        return;
    ::close(m_input);
    // Marks the input as closed, so that the destructor's call after an earlier release does not
    // close the number again.
    m_input = -1;
}

// One line of the script's output, without its end; empty at its end or past the limit.
std::string HeldCalls::read_line()
{
    auto until = std::chrono::steady_clock::now() + answer_limit;
    for (;;) {
        if (auto end = m_pending.find('\n'); end != std::string::npos) {
            auto line = m_pending.substr(0, end);
            m_pending.erase(0, end + 1);
            return line;
        }
        // Worked out again on each pass, so output that trickles in without a line end cannot
        // stretch the limit.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
        pollfd readable { m_output, POLLIN, 0 };
        if (left <= 0 || ::poll(&readable, 1, static_cast<int>(left)) <= 0)
            return "";
        char buffer[256];
        auto got = ::read(m_output, buffer, sizeof buffer);
        if (got <= 0)
            return "";
        m_pending.append(buffer, static_cast<std::size_t>(got));
    }
}

}
