/*
 * Sends log-in questions to the windows as events and matches the answers to them by id. Every
 * question goes through ask(), which files a slot in m_pending, emits the event and returns a
 * Question that waits on the slot. answer() takes the slot out and fills it, and the question's
 * callback drops the entry through forget(). m_mutex guards the table and m_refusing, which
 * refuse_all() sets for good.
 */
#include "app/remote/prompter.h"

#include "core/util/utf8.h"

namespace korvel {

using remote::PasswordReply;
using remote::PromptAnswer;
using remote::Question;

std::shared_ptr<AppPrompter> AppPrompter::create(
    shell::AppHandle& app, std::chrono::steady_clock::duration deadline, remote::sftp::Keyring* keyring)
{
    // The constructor is private, which rules out std::make_shared. A shared_ptr must own the
    // object, or weak_from_this() in ask() would yield an empty pointer.
    return std::shared_ptr<AppPrompter>(new AppPrompter(app, deadline, keyring));
}

AppPrompter::AppPrompter(
    shell::AppHandle& app, std::chrono::steady_clock::duration deadline, remote::sftp::Keyring* keyring)
    : m_app(app)
    , m_deadline(deadline)
    , m_keyring(keyring)
{
}

template<typename T>
Question<T> AppPrompter::ask(char const* kind, shell::Json fields, T unanswered, typename Question<T>::Resolve resolve)
{
    // fetch_add returns the old value, so the first id is 1.
    auto id = m_next_id.fetch_add(1) + 1;
    auto slot = std::make_shared<remote::AnswerSlot>();
    {
        // In the table before the event leaves, so no answer can come too early.
        std::lock_guard lock(m_mutex);
        // Checked under the same lock as the insertion: a question either sees the flag or is in
        // the table when refuse_all() empties it, so none is left waiting.
        if (m_refusing)
            return Question<T>::settled(std::move(unanswered));
        m_pending.emplace(id, slot);
    }
    shell::Json payload { { "kind", kind }, { "id", id } };
    for (auto& [key, value] : fields.items())
        payload[key] = std::move(value);
    // Emitted with the lock released. If the event cannot be sent, no answer can come, so the
    // entry is dropped and the question settles at once without waiting for its deadline.
    if (!m_app.emit("remote-prompt", std::move(payload))) {
        forget(id);
        return Question<T>::settled(std::move(unanswered));
    }
    // A weak pointer, so an open question does not keep the prompter alive; once the prompter is
    // gone, there is no entry left to drop.
    std::weak_ptr<AppPrompter> weak = weak_from_this();
    return Question<T>(std::move(slot), m_deadline, std::move(resolve), [weak, id] {
        if (auto self = weak.lock())
            self->forget(id);
    });
}

Question<bool> AppPrompter::trust_host(std::string host, std::string key_type, std::string fingerprint)
{
    shell::Json fields { { "host", lossy_utf8(host) }, { "keyType", lossy_utf8(key_type) },
        { "fingerprint", lossy_utf8(fingerprint) } };
    // No answer counts as a no, so a host is trusted only by an explicit yes.
    return ask<bool>("trustHost", std::move(fields), false,
        [](std::optional<PromptAnswer> answer) { return answer && answer->accept; });
}

Question<std::optional<std::string>> AppPrompter::passphrase(std::string key, bool retry)
{
    shell::Json fields { { "key", lossy_utf8(key) }, { "retry", retry } };
    return ask<std::optional<std::string>>("passphrase", std::move(fields), std::nullopt,
        [](std::optional<PromptAnswer> answer) -> std::optional<std::string> {
            if (!answer || !answer->accept)
                return std::nullopt;
            return std::move(answer->secret);
        });
}

Question<std::optional<PasswordReply>> AppPrompter::password(std::string user, std::string host, bool retry)
{
    // Whether "Remember in the keyring" can do anything: asked here, on the connection's thread,
    // since it may wait on the session bus. Cached after the first time.
    bool keyring = keyring_available();
    shell::Json fields { { "user", lossy_utf8(user) }, { "host", lossy_utf8(host) }, { "retry", retry },
        { "keyring", keyring } };
    return ask<std::optional<PasswordReply>>("password", std::move(fields), std::nullopt,
        [](std::optional<PromptAnswer> answer) -> std::optional<PasswordReply> {
            // Accepting without a secret counts as a refusal, whereas an empty secret is passed on
            // as the password.
            if (!answer || !answer->accept || !answer->secret)
                return std::nullopt;
            return PasswordReply { std::move(*answer->secret), answer->remember };
        });
}

Question<std::optional<PromptAnswer>> AppPrompter::ask_share(char const* kind, shell::Json fields)
{
    return ask<std::optional<PromptAnswer>>(kind, std::move(fields), std::nullopt,
        [](std::optional<PromptAnswer> answer) -> std::optional<PromptAnswer> {
            if (!answer || !answer->accept)
                return std::nullopt;
            return answer;
        });
}

bool AppPrompter::keyring_available() const
{
    return (m_keyring ? *m_keyring : remote::sftp::secret_keyring()).available();
}

void AppPrompter::answer(std::uint64_t id, PromptAnswer answer)
{
    // Finding and erasing under one lock lets only the first answer to an id through. The delivery
    // happens under the lock too, so it must not call back into a method that takes m_mutex.
    std::lock_guard lock(m_mutex);
    auto found = m_pending.find(id);
    if (found == m_pending.end())
        return;
    auto slot = std::move(found->second);
    m_pending.erase(found);
    slot->deliver(std::move(answer));
}

void AppPrompter::refuse_all()
{
    // The slots are swapped out first and filled after the lock is released, so whoever wakes up
    // can call forget() without blocking on this loop.
    std::map<std::uint64_t, std::shared_ptr<remote::AnswerSlot>> pending;
    {
        std::lock_guard lock(m_mutex);
        m_refusing = true;
        pending.swap(m_pending);
    }
    for (auto& [id, slot] : pending)
        slot->deliver(PromptAnswer { });
}

// An id that answer() or refuse_all() has already removed is no error here; erase then does
// nothing.
void AppPrompter::forget(std::uint64_t id)
{
    std::lock_guard lock(m_mutex);
    m_pending.erase(id);
}

// Tells only the state at the moment of the call: another thread may answer the question as soon
// as the lock is released.
bool AppPrompter::is_pending(std::uint64_t id) const
{
    std::lock_guard lock(m_mutex);
    return m_pending.contains(id);
}

std::size_t AppPrompter::pending_count() const
{
    std::lock_guard lock(m_mutex);
    return m_pending.size();
}

}
