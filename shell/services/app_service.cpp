/*
 * Answers each known command within the call, from the identity stored at construction, and
 * refuses any other with the not-offered text.
 */
#include "shell/services/app_service.h"

namespace korvel::shell {

void AppService::call(ServiceCall& call)
{
    auto const& command = call.command;
    if (command == "version")
        return call.reply.ok(m_identity.version);
    if (command == "name")
        return call.reply.ok(m_identity.name);
    if (command == "identifier")
        return call.reply.ok(m_identity.identifier);
    if (command == "shell_version")
        return call.reply.ok(m_identity.shell_version);
    if (command == "supports_multiple_windows")
        return call.reply.ok(true);
    call.reply.err(not_offered_text("app", command));
}

}
