#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace korvel::remote {

// The user's answer to a log-in question. `secret` goes to the asking log-in and nowhere else.
// A share's server may also take a user and a domain, let the user in anonymously, or ask a
// question with choices (the index of the chosen one).
struct PromptAnswer {
    bool accept { false };
    std::optional<std::string> secret;
    bool remember { false };
    std::optional<std::string> user;
    std::optional<std::string> domain;
    bool anonymous { false };
    std::optional<std::uint32_t> choice;

    bool operator==(PromptAnswer const&) const = default;
};

}
