#pragma once

#include "app/terminal/terminals.h"
#include "shell/bridge/request.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace korvel {

// A message on a session's channel: {"kind":"output","data":…} or {"kind":"exit","code":…}.
struct TerminalEvent {
    enum class Kind : std::uint8_t {
        Output,
        Exit,
    };
    Kind kind;
    std::string data;         // Output: non-empty text.
    std::optional<int> code;  // Exit: the shell's code, none when waiting for it failed.

    static TerminalEvent output(std::string data) { return { Kind::Output, std::move(data), std::nullopt }; }
    static TerminalEvent exit(std::optional<int> code) { return { Kind::Exit, { }, code }; }
};

// What a session's reader and waiter threads share.
struct TerminalSink {
    shell::Channel channel;
    std::shared_ptr<SessionTable> table;
    std::uint32_t id;
    SessionEnd end;
};

// Writes the event as JSON and sends it. False when the channel could not deliver it.
bool send_terminal_event(shell::Channel const& channel, TerminalEvent const& event);

// Sends output at once. Exit first removes the session and releases it under the table's lock,
// then sends. A channel that cannot deliver is ignored.
void forward_terminal_output(TerminalSink& sink, TerminalEvent const& event);

}
