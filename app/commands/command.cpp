/*
 * Settles a request's reply from whichever alternative the CommandOutcome holds. Values and texts
 * are moved out on the way, so an outcome can be answered only once.
 */
#include "app/commands/command.h"

namespace korvel {

void CommandOutcome::answer(shell::Reply& reply) &&
{
    switch (m_storage.index()) {
    case 0:
        reply.ok(std::move(std::get<0>(m_storage)));
        return;
    case 1:
        reply.err(command_error_to_json(std::get<1>(m_storage)));
        return;
    case 2:
        // A refusal that carries a CommandError, as for a relative location, answers with that
        // object instead of the plain text.
        if (auto const& error = std::get<2>(m_storage).error) {
            reply.err(command_error_to_json(*error));
            return;
        }
        reply.err(Json(std::move(std::get<2>(m_storage).text)));
        return;
    default:
        reply.ok_text(std::move(std::get<3>(m_storage).text));
        return;
    }
}

}
