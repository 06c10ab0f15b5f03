#pragma once

#include <csignal>
#include <pthread.h>

namespace korvel::native {

// GIO starts an application with the signal mask of the thread that asks, and the program's
// worker threads hold SIGINT and SIGTERM (from the start, until the host handles them). While
// this object lives the calling thread holds no signal, so neither does what GIO starts. Commands
// run only once the host has its handler, so a signal that comes to this thread meanwhile is
// handled as on any other.
class NoSignalsHeld {
public:
    NoSignalsHeld()
    {
        sigset_t none;
        sigemptyset(&none);
        pthread_sigmask(SIG_SETMASK, &none, &m_held);
    }
    ~NoSignalsHeld() { pthread_sigmask(SIG_SETMASK, &m_held, nullptr); }
    NoSignalsHeld(NoSignalsHeld const&) = delete;
    NoSignalsHeld& operator=(NoSignalsHeld const&) = delete;

private:
    sigset_t m_held;
};

}
