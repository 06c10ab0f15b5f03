#pragma once

#include "app/native/mount_questions.h"
#include "app/remote/prompter.h"

#include <memory>

namespace korvel {

// A share's questions asked in the page, through the log-in questions of the server connections:
// "remote-prompt" of kind "password" with what the server needs (the user, the domain, whether
// it lets guests in) or of kind "question" with the server's choices, answered by remote_answer.
class PromptMountQuestions final : public native::MountQuestions {
public:
    explicit PromptMountQuestions(std::shared_ptr<AppPrompter> prompter) : m_prompter(std::move(prompter)) { }

    std::optional<native::ShareLogin> login(native::ShareLoginQuestion const& question) override;
    std::optional<std::uint32_t> choose(
        std::string const& host, std::string const& message, std::vector<std::string> const& choices) override;

private:
    std::shared_ptr<AppPrompter> m_prompter;
};

}
