#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace korvel {

// Threads that end by being joined, not left detached: the program waits for them before the
// objects and libraries they use go away. A thread whose body has returned is joined by the next
// start or by join_all; one still running when the set is dropped is detached then, and touches
// only the state it shares with the set.
class ThreadSet {
public:
    ThreadSet();
    ~ThreadSet();
    ThreadSet(ThreadSet const&) = delete;
    ThreadSet& operator=(ThreadSet const&) = delete;

    // Starts `body` on a new thread. Throws std::system_error, as std::thread does.
    void start(std::function<void()> body);

    // Waits at most `timeout` for every thread to return and joins those that did. True when
    // none is left running.
    bool join_all(std::chrono::milliseconds timeout);

    std::size_t running() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

}
