#include "shell/services/process_service.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace korvel::shell {

void ProcessService::call(ServiceCall& call)
{
    if (call.command != "restart")
        return call.reply.err(not_offered_text("process", call.command));
    std::vector<char*> argv;
    for (auto& argument : m_arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    // On success the program is replaced and the page reconnects to the new one.
    ::execv("/proc/self/exe", argv.data());
    call.reply.err(std::string("The program could not restart: ") + std::strerror(errno));
}

}
