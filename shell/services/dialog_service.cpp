#include "shell/services/dialog_service.h"

#include "shell/services/args.h"

#include <memory>

namespace korvel::shell {

void DialogService::call(ServiceCall& call)
{
    // The host keeps the answer handle until the user answers; a closed window answers for it.
    auto reply = std::make_shared<Reply>(std::move(call.reply));
    auto done = [reply](Json answer) { reply->ok(std::move(answer)); };
    if (call.command == "message") {
        if (!text_arg(call.args, "message"))
            return reply->err(missing_arg_text(call.command, "message"));
        m_host.show_message(call.window, call.args, done);
        return;
    }
    if (call.command == "open") {
        if (auto error = m_host.open_file_dialog(call.window, call.args, done))
            reply->err(*error);
        return;
    }
    reply->err(not_offered_text("dialog", call.command));
}

}
