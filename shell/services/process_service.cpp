/*
 * Restarts by replacing the running process image, so the code after the exec call runs only when
 * that failed. The arguments are passed on as the whole argv, program name included, with nothing
 * added in front.
 */
#include "shell/services/process_service.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace korvel::shell {

void exec_program(std::string const& program, std::vector<std::string> const& arguments)
{
    // Copied because execv wants pointers to non-const characters; the copies must live until the
    // call.
    std::vector<std::string> copies = arguments;
    std::vector<char*> argv;
    for (auto& argument : copies)
        argv.push_back(argument.data());
    // execv finds the end of the list by this null.
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
}

void ProcessService::call(ServiceCall& call)
{
    if (call.command != "restart")
        return call.reply.err(not_offered_text("process", call.command));
    // On success the program is replaced and the page reconnects to the new one.
    m_exec(m_target->program(), m_arguments);
    call.reply.err(std::string("The program could not restart: ") + std::strerror(errno));
}

}
