/*
 * Turns a page's event commands into calls on the bridge and answers each within the call. An
 * event name is required before the command is even told apart. On success listen answers what the
 * bridge returned, and the others answer null.
 */
#include "shell/services/event_service.h"

#include "shell/services/args.h"

namespace korvel::shell {

namespace {

Json payload_of(Json const& args)
{
    // A missing payload is sent as null, so emitting without one is no error.
    auto found = args.find("payload");
    return found == args.end() ? Json() : *found;
}

}

void EventService::call(ServiceCall& call)
{
    auto event = text_arg(call.args, "event");
    if (!event || event->empty()) {
        call.reply.err(missing_arg_text(call.command, "event"));
        return;
    }
    if (call.command == "listen") {
        call.reply.ok(m_bridge.listen(call.page, *event));
        return;
    }
    if (call.command == "unlisten") {
        auto id = id_arg(call.args, "id");
        if (!id) {
            call.reply.err(missing_arg_text(call.command, "id"));
            return;
        }
        m_bridge.unlisten(call.page, *event, *id);
        call.reply.ok(nullptr);
        return;
    }
    if (call.command == "emit") {
        m_bridge.emit(*event, payload_of(call.args));
        call.reply.ok(nullptr);
        return;
    }
    if (call.command == "emit_to") {
        auto target = text_arg(call.args, "target");
        // An empty target passes; only a missing one or one that is not a text is refused.
        if (!target) {
            call.reply.err(missing_arg_text(call.command, "target"));
            return;
        }
        m_bridge.emit_to(*target, *event, payload_of(call.args));
        call.reply.ok(nullptr);
        return;
    }
    call.reply.err(not_offered_text("event", call.command));
}

}
