/*
 * Turns a page's window commands into calls on the host and answers each one through the call's
 * reply before returning. The exact name tests run in turn and end in a refusal, so a command that
 * matches none of them is still answered.
 */
#include "shell/services/window_service.h"

#include "shell/services/args.h"

namespace korvel::shell {

void WindowService::call(ServiceCall& call)
{
    // A page acts on its own window unless it names another.
    auto label = text_arg(call.args, "label").value_or(call.window);
    auto const& command = call.command;
    if (command == "close") {
        // An empty result means the window was closed; otherwise the host's error becomes the
        // answer.
        if (auto error = m_host.close_window(label))
            return call.reply.err(*error);
        return call.reply.ok(nullptr);
    }
    if (command == "start_dragging") {
        m_host.start_dragging(label);
        return call.reply.ok(nullptr);
    }
    if (command == "internal_toggle_maximize") {
        m_host.toggle_maximize(label);
        return call.reply.ok(nullptr);
    }
    if (command == "get_all_windows") {
        Json labels = Json::array();
        for (auto const& open : m_host.window_labels())
            labels.push_back(open);
        return call.reply.ok(std::move(labels));
    }
    call.reply.err(not_offered_text("window", command));
}

}
