#pragma once

#include "core/remote/prompter.h"
#include "core/remote/sftp/keyring.h"
#include "shell/bridge/request.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace korvel {

// The program's way of asking log-in questions: each becomes the event "remote-prompt" to every
// window and waits for remote_answer with its id. One per process, so ids are unique across
// servers and kinds of question. Secrets in answers go to the asking log-in only.
class AppPrompter final : public remote::Prompter, public std::enable_shared_from_this<AppPrompter> {
public:
    static constexpr std::chrono::seconds answer_time { 600 };

    // `app` must outlive the prompter. `deadline` is how long a question waits for its answer.
    // `keyring` (null: the desktop's Secret Service) tells the password question whether a
    // password can be remembered at all.
    static std::shared_ptr<AppPrompter> create(shell::AppHandle& app,
        std::chrono::steady_clock::duration deadline = answer_time, remote::sftp::Keyring* keyring = nullptr);

    remote::Question<bool> trust_host(std::string host, std::string key_type, std::string fingerprint) override;
    remote::Question<std::optional<std::string>> passphrase(std::string key, bool retry) override;
    remote::Question<std::optional<remote::PasswordReply>> password(
        std::string user, std::string host, bool retry) override;

    // A question of a share's mount, sent as "remote-prompt" of `kind` with `fields` after the id.
    // Resolves to the accepted answer; a refusal or no answer is none.
    remote::Question<std::optional<remote::PromptAnswer>> ask_share(char const* kind, shell::Json fields);
    // Whether a password can be remembered at all. May wait on the session bus: never call it on
    // the main thread.
    bool keyring_available() const;

    // Hands the answer to the question waiting under `id`. An id that is not waiting (never
    // asked, answered already, past its deadline) drops the answer.
    void answer(std::uint64_t id, remote::PromptAnswer answer);

    // Answers every waiting question, and any asked later, as if it had been refused, so that
    // log-ins end at once (when the program quits).
    void refuse_all();

    bool is_pending(std::uint64_t id) const;
    shell::AppHandle& app() const { return m_app; }
    std::size_t pending_count() const;

private:
    AppPrompter(shell::AppHandle& app, std::chrono::steady_clock::duration deadline, remote::sftp::Keyring* keyring);

    template<typename T>
    remote::Question<T> ask(char const* kind, shell::Json fields, T unanswered,
        typename remote::Question<T>::Resolve resolve);
    void forget(std::uint64_t id);

    shell::AppHandle& m_app;
    std::chrono::steady_clock::duration m_deadline;
    remote::sftp::Keyring* m_keyring;
    std::atomic<std::uint64_t> m_next_id { 0 };
    mutable std::mutex m_mutex;
    std::map<std::uint64_t, std::shared_ptr<remote::AnswerSlot>> m_pending;
    bool m_refusing { false }; // Under m_mutex.
};

}
