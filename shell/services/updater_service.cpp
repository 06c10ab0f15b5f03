#include "shell/services/updater_service.h"

namespace korvel::shell {

void UpdaterService::call(ServiceCall& call)
{
    if (call.command == "check")
        return call.reply.ok(nullptr);
    if (call.command == "download" || call.command == "install" || call.command == "download_and_install")
        return call.reply.err("There is no update to install");
    call.reply.err(not_offered_text("updater", call.command));
}

}
