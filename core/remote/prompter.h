#pragma once

#include "core/remote/answer_slot.h"

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace korvel::remote {

struct PasswordReply {
    std::string password;
    bool remember { false }; // Store it in the keyring once the log-in succeeds.

    bool operator==(PasswordReply const&) const = default;
};

// One asked log-in question. Wait for it with wait() on a thread that may block, or with
// answer_of() in a coroutine; both give up at the same deadline. Whatever way the wait ends,
// also when the question is dropped unanswered, the asker forgets the question.
template<typename T>
class Question {
public:
    using Resolve = std::function<T(std::optional<PromptAnswer>)>;

    // A question that could not be asked: its result is already known.
    static Question settled(T value)
    {
        Question question;
        question.m_settled = std::move(value);
        return question;
    }

    Question(std::shared_ptr<AnswerSlot> slot, AnswerSlot::Clock::duration timeout, Resolve resolve,
        std::function<void()> forget)
        : m_slot(std::move(slot)), m_timeout(timeout), m_resolve(std::move(resolve)), m_forget(std::move(forget))
    {
    }
    Question(Question&& other) noexcept
        : m_settled(std::move(other.m_settled))
        , m_slot(std::move(other.m_slot))
        , m_timeout(other.m_timeout)
        , m_resolve(std::move(other.m_resolve))
        , m_forget(std::exchange(other.m_forget, nullptr))
    {
    }
    Question& operator=(Question&&) = delete;
    Question(Question const&) = delete;
    ~Question() { forget(); }

    // Blocks the calling thread; never call it on a worker of the runtime.
    T wait() &&
    {
        if (m_settled)
            return std::move(*m_settled);
        auto answer = m_slot->wait_until(AnswerSlot::Clock::now() + m_timeout);
        forget();
        return m_resolve(std::move(answer));
    }

    template<typename U>
    friend boost::asio::awaitable<U> answer_of(Question<U> question);

private:
    Question() = default;
    void forget()
    {
        if (auto forget = std::exchange(m_forget, nullptr))
            forget();
    }

    std::optional<T> m_settled;
    std::shared_ptr<AnswerSlot> m_slot;
    AnswerSlot::Clock::duration m_timeout { };
    Resolve m_resolve;
    std::function<void()> m_forget;
};

// Suspends the awaiting coroutine until the answer or the deadline.
template<typename T>
boost::asio::awaitable<T> answer_of(Question<T> question)
{
    if (question.m_settled)
        co_return std::move(*question.m_settled);
    auto answer = co_await AnswerSlot::async_wait_until(question.m_slot, AnswerSlot::Clock::now() + question.m_timeout);
    question.forget();
    co_return question.m_resolve(std::move(answer));
}

// How connecting asks the user. Safe to call from any thread. Nothing fails: no answer, a lost
// interface and a refusal all read as false or nothing.
class Prompter {
public:
    virtual ~Prompter() = default;
    // True when the user trusts the host key.
    virtual Question<bool> trust_host(std::string host, std::string key_type, std::string fingerprint) = 0;
    // The key file's passphrase; "" is a real, empty passphrase.
    virtual Question<std::optional<std::string>> passphrase(std::string key, bool retry) = 0;
    virtual Question<std::optional<PasswordReply>> password(std::string user, std::string host, bool retry) = 0;
};

}
