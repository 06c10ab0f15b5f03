#pragma once

#include "app/terminal/terminal_event.h"
#include "core/pty/child_process.h"
#include "core/util/fd.h"

#include <future>
#include <memory>

namespace korvel {

// The reader: streams the output as text in pieces of up to 16384 bytes until the end of the
// output (EIO once nobody holds the terminal's slave side) or a read failure, then signals `done`.
void pty_reader(Fd reader, Fd released, std::shared_ptr<TerminalSink> sink, std::promise<void> done);

// The waiter: waits for the shell, then up to 500 ms for the reader to reach the end of the
// output, then reports the exit.
void pty_waiter(std::shared_ptr<pty::ChildProcess> child, std::shared_ptr<TerminalSink> sink, std::future<void> reader_done);

}
