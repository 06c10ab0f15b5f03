#pragma once

#include "shell/bridge/bridge.h"

#include <string_view>

namespace korvel::shell {

// One of the shell's own services, reached by "plugin:<service>|<command>" keys.
class Service {
public:
    virtual ~Service() = default;
    // Answers call.reply exactly once, now or later, from any thread.
    virtual void call(ServiceCall& call) = 0;
    // Whether `command` is answered within call() and leaves nothing running.
    virtual bool answers_in_place(std::string_view command) const
    {
        (void)command;
        return false;
    }
};

// The answer of a granted command that this shell does not offer.
std::string not_offered_text(std::string_view service, std::string_view command);

}
