/*
 * Turns a session's events into JSON messages for its channel. An exit first takes the session out
 * of the shared table, and the lock is given up before the message is sent.
 */
#include "app/terminal/terminal_event.h"

namespace korvel {

bool send_terminal_event(shell::Channel const& channel, TerminalEvent const& event)
{
    shell::Json message = shell::Json::object();
    if (event.kind == TerminalEvent::Kind::Output) {
        message["kind"] = "output";
        message["data"] = event.data;
    } else {
        message["kind"] = "exit";
        message["code"] = event.code ? shell::Json(*event.code) : shell::Json(nullptr);
    }
    return channel.send(std::move(message));
}

void forward_terminal_output(TerminalSink& sink, TerminalEvent const& event)
{
    if (event.kind == TerminalEvent::Kind::Exit) {
        std::lock_guard lock(sink.table->lock);
        // Terminals::enter reads this flag under the same lock. A shell that ends before its
        // session is entered finds no entry here, and the flag then keeps enter from adding one.
        sink.end.reported = true;
        auto found = sink.table->sessions.find(sink.id);
        if (found != sink.table->sessions.end()) {
            auto session = std::move(found->second);
            sink.table->sessions.erase(found);
            // The last reference hangs up a shell already reaped: through the pidfd, nobody.
            session.reset();
        }
    }
    (void)send_terminal_event(sink.channel, event);
}

}
