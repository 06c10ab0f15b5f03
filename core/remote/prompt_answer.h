#pragma once

#include <optional>
#include <string>

namespace korvel::remote {

// The user's answer to a log-in question. `secret` goes to the asking log-in and nowhere else.
struct PromptAnswer {
    bool accept { false };
    std::optional<std::string> secret;
    bool remember { false };

    bool operator==(PromptAnswer const&) const = default;
};

}
