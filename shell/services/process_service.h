#pragma once

#include "shell/services/restart_target.h"
#include "shell/services/service.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace korvel::shell {

// Replaces the process with `program`, started with `arguments`; returns only on failure (errno set).
using ExecProgram = std::function<void(std::string const& program, std::vector<std::string> const& arguments)>;
void exec_program(std::string const& program, std::vector<std::string> const& arguments);

// Restarts the program in place, with the arguments it was started with; after an update, the
// installed program rather than the replaced one.
class ProcessService final : public Service {
public:
    ProcessService(std::vector<std::string> arguments, std::shared_ptr<RestartTarget> target,
        ExecProgram exec = exec_program)
        : m_arguments(std::move(arguments))
        , m_target(std::move(target))
        , m_exec(std::move(exec))
    {
    }
    void call(ServiceCall& call) override;

private:
    std::vector<std::string> m_arguments;
    std::shared_ptr<RestartTarget> m_target;
    ExecProgram m_exec;
};

}
