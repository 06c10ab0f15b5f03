#pragma once

#include "app/native/mount_questions.h"

#include <gio/gio.h>

#include <functional>
#include <string>

namespace korvel::native {

// How one asynchronous GIO mount or unmount ended.
struct GioOutcome {
    bool ok { false };
    GQuark domain { 0 };
    int code { 0 };
    std::string message; // GIO's own text of the failure.

    bool is(GQuark error_domain, int error_code) const { return !ok && domain == error_domain && code == error_code; }
};

// Starts the GIO call with the operation, on the context where the operation's questions can be
// answered, and the callback and data to give it.
using GioStart = std::function<void(GMountOperation* operation, GAsyncReadyCallback done, gpointer data)>;
// The call's _finish function, applied in the callback.
using GioFinish = std::function<bool(GObject* source, GAsyncResult* result, GError** error)>;

// Runs one mount or unmount on GLib's loop and waits for it on the calling thread, which must be
// one that may block (a thread of the blocking pool). Questions go to the desktop's dialogs, or
// are asked from this thread through `asking.questions`; with neither, every question is refused.
// The GLib thread itself never waits on the user.
GioOutcome run_mount_operation(MountAsking asking, std::string const& host, GioStart start, GioFinish finish);

// Ends every wait of run_mount_operation as cancelled, now and later (when the program quits and
// the loop that would finish them may no longer run).
void abandon_mount_operations();

}
