#pragma once

// A helper script that holds calls in the kernel, as a frozen network share does, until it is
// released (tests/support/fanotify_gate.py, frozen_fuse.py). Each prints "ready" once in place (or
// "unavailable: WHY"), "held N" for each call it holds, and lets them all through, and every later
// one, once its input closes (or, told to hold them until it ends, fails them then).

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace korvel::test {

class HeldCalls {
public:
    // Runs tests/support/`script` with `arguments`; null when it cannot hold calls here, `why` then
    // says why.
    static std::unique_ptr<HeldCalls> start(std::string const& script, std::vector<std::string> const& arguments,
        std::string& why);
    // Lets every held call through, and ends the script.
    ~HeldCalls();
    HeldCalls(HeldCalls const&) = delete;
    HeldCalls& operator=(HeldCalls const&) = delete;

    // Waits until `count` calls are held in all; false when they are not within a minute.
    bool wait_until_held(std::size_t count);
    // Lets every held call through, and every later one.
    void release();

private:
    HeldCalls(pid_t pid, int input, int output) : m_pid(pid), m_input(input), m_output(output) { }
    std::string read_line();

    pid_t m_pid;
    int m_input;
    int m_output;
    std::size_t m_held { 0 };
    std::string m_pending;
};

}
