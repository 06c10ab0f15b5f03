#pragma once

#include "shell/services/service.h"

#include <string>
#include <vector>

namespace korvel::shell {

// Restarts the program in place, with the arguments it was started with.
class ProcessService final : public Service {
public:
    explicit ProcessService(std::vector<std::string> arguments) : m_arguments(std::move(arguments)) { }
    void call(ServiceCall& call) override;

private:
    std::vector<std::string> m_arguments;
};

}
