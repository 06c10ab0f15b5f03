#pragma once

// Holds every open of one file or folder in the kernel until released, as on a hung network
// mount (tests/support/fanotify_gate.py). Needs CAP_SYS_ADMIN.

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>

namespace korvel::test {

class FanotifyGate {
public:
    // Null when the kernel refuses to watch here; `why` then says why.
    static std::unique_ptr<FanotifyGate> hold_opens(std::string const& path, std::string& why);
    // Lets every held open through, and ends the gate.
    ~FanotifyGate();
    FanotifyGate(FanotifyGate const&) = delete;
    FanotifyGate& operator=(FanotifyGate const&) = delete;

    // Waits until `count` opens are held in all; false when they are not within a minute.
    bool wait_until_held(std::size_t count);
    // Lets every held open through, and every later one.
    void release();

private:
    FanotifyGate(pid_t pid, int input, int output) : m_pid(pid), m_input(input), m_output(output) { }
    std::string read_line();

    pid_t m_pid;
    int m_input;
    int m_output;
    std::size_t m_held { 0 };
    std::string m_pending;
};

}
