/*
 * Puts the questions of a share's mount to the user through AppPrompter::ask_share and waits on
 * the calling thread for the answer, so that thread must not be the one that delivers it. A
 * refusal and a missing answer both come back as none.
 */
#include "app/remote/mount_prompts.h"

#include "core/util/utf8.h"

namespace korvel {

std::optional<native::ShareLogin> PromptMountQuestions::login(native::ShareLoginQuestion const& question)
{
    // The keyring is asked only when the password could be saved at all, since that check may
    // block.
    bool keyring = question.can_save && m_prompter->keyring_available();
    shell::Json fields { { "user", lossy_utf8(question.user) }, { "host", lossy_utf8(question.host) },
        { "retry", question.retry }, { "keyring", keyring }, { "message", lossy_utf8(question.message) },
        { "askUser", question.ask_user },
        { "domain", question.ask_domain ? shell::Json(lossy_utf8(question.domain)) : shell::Json(nullptr) },
        { "anonymous", question.anonymous } };
    auto answer = m_prompter->ask_share("password", std::move(fields)).wait();
    if (!answer)
        return std::nullopt;
    native::ShareLogin login;
    // A guest log-in counts only if the question offered it. Without one, a missing secret ends
    // the log-in when a password was asked for, while an empty secret goes through as an empty
    // password.
    login.anonymous = answer->anonymous && question.anonymous;
    if (!login.anonymous && !answer->secret && question.ask_password)
        return std::nullopt;
    login.password = answer->secret.value_or("");
    login.remember = answer->remember && keyring;
    // A user or domain the server did not ask for stays the one it offered.
    if (question.ask_user && answer->user && !answer->user->empty())
        login.user = std::move(answer->user);
    // Unlike an empty user, an empty domain is taken over as the answer.
    if (question.ask_domain && answer->domain)
        login.domain = std::move(answer->domain);
    return login;
}

std::optional<std::uint32_t> PromptMountQuestions::choose(
    std::string const& host, std::string const& message, std::vector<std::string> const& choices)
{
    shell::Json list = shell::Json::array();
    for (auto const& choice : choices)
        list.push_back(lossy_utf8(choice));
    shell::Json fields { { "host", lossy_utf8(host) }, { "message", lossy_utf8(message) }, { "choices", std::move(list) } };
    auto answer = m_prompter->ask_share("question", std::move(fields)).wait();
    // An accepted answer that carries no choice counts as none too.
    if (!answer || !answer->choice)
        return std::nullopt;
    return answer->choice;
}

}
