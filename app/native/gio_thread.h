#pragma once

#include <gio/gio.h>

#include <functional>
#include <thread>

namespace korvel::native {

// A thread of its own that runs a GLib main loop, for GIO's asynchronous calls where no host
// loop runs GLib (the serve host) and so that none of them ever waits on a host's main thread.
// A GIO call started inside invoke() completes, and emits its signals, on this thread.
class GioThread {
public:
    // The process's one thread, started on first use and joined at exit.
    static GioThread& shared();

    GioThread();
    ~GioThread();
    GioThread(GioThread const&) = delete;
    GioThread& operator=(GioThread const&) = delete;

    // Runs `work` on the thread, later, also when called from the thread itself.
    void invoke(std::function<void()> work);
    GMainContext* context() const { return m_context; }

private:
    GMainContext* m_context { nullptr };
    GMainLoop* m_loop { nullptr };
    std::thread m_thread;
};

// Runs `work` later on `context` (the default one when null).
void invoke_on(GMainContext* context, std::function<void()> work);

}
