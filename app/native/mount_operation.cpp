/*
 * Lets a thread that may block run an asynchronous GIO mount. The GIO calls happen on a GLib
 * context, whose callbacks queue each question and the final outcome as steps; the waiting thread
 * takes the steps in turn, asks the user, and posts the reply back to the context. The queue is
 * shared by both sides, so a callback that comes after the waiting thread has left still has a
 * place to push to. A global set of waiters lets a quitting program end the waits.
 */
#include "app/native/mount_operation.h"

#include "app/native/gio_thread.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <string_view>

namespace korvel::native {

namespace {

// `kind` tells which fields count: Login uses `operation` and `login`, Choice uses `operation`,
// `message` and `choices`, and Finished uses `outcome` alone.
struct Step {
    enum class Kind { Login, Choice, Finished };
    Kind kind { Kind::Finished };
    GMountOperation* operation { nullptr }; // A reference for the reply, dropped on the GLib thread.
    ShareLoginQuestion login;
    std::string message;
    std::vector<std::string> choices;
    GioOutcome outcome;
};

// The steps of one operation, from the GLib thread to the waiting thread, in order.
class Waiter {
public:
    void push(Step step)
    {
        std::lock_guard lock(m_mutex);
        m_steps.push_back(std::move(step));
        m_ready.notify_one();
    }
    Step next()
    {
        std::unique_lock lock(m_mutex);
        // The condition covers a step pushed before the wait began as well as a wake-up without
        // any step.
        m_ready.wait(lock, [this] { return !m_steps.empty(); });
        auto step = std::move(m_steps.front());
        m_steps.pop_front();
        return step;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<Step> m_steps;
};

// Lock order: this mutex first, then a waiter's own inside push(). Code holding a waiter's mutex
// must not take this one.
std::mutex s_waiters_mutex;
std::set<Waiter*> s_waiters; // Under s_waiters_mutex.
bool s_abandoned { false };  // Under s_waiters_mutex.

// `kind` stays Finished and `ok` stays false, so the waiting loop returns this as a failure, with
// the code that mount_url_blocking turns into Cancelled.
Step abandoned_step()
{
    Step step;
    step.outcome.domain = G_IO_ERROR;
    step.outcome.code = G_IO_ERROR_FAILED_HANDLED;
    step.outcome.message = "The operation was cancelled";
    return step;
}

// Registers a waiter for abandon_mount_operations() while it waits.
class Registered {
public:
    explicit Registered(Waiter& waiter) : m_waiter(waiter)
    {
        // The flag is read and the waiter inserted under one lock. An abandon therefore either
        // finds the waiter in the set or has set the flag before this check; it cannot slip
        // between the two.
        std::lock_guard lock(s_waiters_mutex);
        if (s_abandoned)
            waiter.push(abandoned_step());
        s_waiters.insert(&waiter);
    }
    ~Registered()
    {
        // Once this lock is released no abandon can reach the waiter, so the raw pointer in the
        // set does not outlive it.
        std::lock_guard lock(s_waiters_mutex);
        s_waiters.erase(&m_waiter);
    }
    Registered(Registered const&) = delete;
    Registered& operator=(Registered const&) = delete;

private:
    Waiter& m_waiter;
};

// What the GLib side of one operation holds; freed in its completion callback.
struct Running {
    // Shared with the waiting thread, which may return early after an abandon while GIO is still
    // working.
    std::shared_ptr<Waiter> waiter;
    std::string host;
    GMountOperation* operation { nullptr };
    GioFinish finish;
    bool relay { false }; // Questions go to the waiting thread.
    int logins { 0 };
};

// GIO's message begins with a title line ("Authentication Required"); the dialog has its own.
std::string question_text(char const* message)
{
    // "Authentication Required\nPassword for ann:" becomes "Password for ann". A text of one line
    // keeps its words, and null gives an empty text.
    std::string_view text = message ? message : "";
    if (auto newline = text.find('\n'); newline != std::string_view::npos)
        text.remove_prefix(newline + 1);
    while (!text.empty() && (text.back() == ':' || text.back() == ' ' || text.back() == '\n'))
        text.remove_suffix(1);
    return std::string(text);
}

void on_ask_password(GMountOperation* operation, char* message, char* user, char* domain, GAskPasswordFlags flags,
    gpointer data)
{
    auto* running = static_cast<Running*>(data);
    Step step;
    step.kind = Step::Kind::Login;
    // The handler returns before the user has answered, so the step needs its own reference; the
    // reply posted by run_mount_operation drops it.
    step.operation = G_MOUNT_OPERATION(g_object_ref(operation));
    auto& login = step.login;
    login.host = running->host;
    login.message = question_text(message);
    login.user = user ? user : "";
    login.domain = domain ? domain : "";
    login.ask_user = flags & G_ASK_PASSWORD_NEED_USERNAME;
    login.ask_domain = flags & G_ASK_PASSWORD_NEED_DOMAIN;
    login.ask_password = flags & G_ASK_PASSWORD_NEED_PASSWORD;
    login.anonymous = flags & G_ASK_PASSWORD_ANONYMOUS_SUPPORTED;
    // The counter belongs to this one operation: the first question sees 0 and is no retry, the
    // second sees 1 and is.
    login.can_save = flags & G_ASK_PASSWORD_SAVING_SUPPORTED;
    // GVfs asks again, with the same words, when an answer did not work.
    login.retry = running->logins++ > 0;
    running->waiter->push(std::move(step));
}

void on_ask_question(GMountOperation* operation, char* message, char** choices, gpointer data)
{
    auto* running = static_cast<Running*>(data);
    Step step;
    step.kind = Step::Kind::Choice;
    step.operation = G_MOUNT_OPERATION(g_object_ref(operation));
    step.message = message ? message : "";
    for (; choices && *choices; ++choices)
        step.choices.emplace_back(*choices);
    running->waiter->push(std::move(step));
}

void on_done(GObject* source, GAsyncResult* result, gpointer data)
{
    auto* running = static_cast<Running*>(data);
    Step step;
    GError* error = nullptr;
    step.outcome.ok = running->finish(source, result, &error);
    if (error) {
        step.outcome.ok = false;
        step.outcome.domain = error->domain;
        step.outcome.code = error->code;
        step.outcome.message = error->message ? error->message : "";
        g_error_free(error);
    }
    // A step may still hold a reference to the operation, so it can outlive `running`. The
    // handlers must go first, or a later signal would be given freed memory.
    if (running->operation) {
        g_signal_handlers_disconnect_by_data(running->operation, running);
        g_object_unref(running->operation);
    }
    // The push must come before the delete, since `running` holds the pointer to the waiter.
    running->waiter->push(std::move(step));
    delete running;
}

void reply_login(GMountOperation* operation, ShareLoginQuestion const& question, std::optional<ShareLogin> const& answer)
{
    if (!answer) {
        g_mount_operation_reply(operation, G_MOUNT_OPERATION_ABORTED);
        return;
    }
    // A guest answer counts only if the question offered it. Otherwise the fields are set, and a
    // user or domain left out of the answer falls back to the one the question proposed.
    if (answer->anonymous && question.anonymous) {
        g_mount_operation_set_anonymous(operation, TRUE);
    } else {
        g_mount_operation_set_anonymous(operation, FALSE);
        g_mount_operation_set_username(operation, answer->user.value_or(question.user).c_str());
        g_mount_operation_set_domain(operation, answer->domain.value_or(question.domain).c_str());
        g_mount_operation_set_password(operation, answer->password.c_str());
        g_mount_operation_set_password_save(operation,
            answer->remember && question.can_save ? G_PASSWORD_SAVE_PERMANENTLY : G_PASSWORD_SAVE_NEVER);
    }
    g_mount_operation_reply(operation, G_MOUNT_OPERATION_HANDLED);
}

}

GioOutcome run_mount_operation(MountAsking asking, std::string const& host, GioStart start, GioFinish finish)
{
    auto waiter = std::make_shared<Waiter>();
    // Declared after `waiter` and so destroyed before it, which takes the pointer out of the set
    // while the waiter still lives.
    Registered registered(*waiter);
    GMainContext* context = asking.dialogs ? asking.dialogs->context() : GioThread::shared().context();
    // From the invoke_on below, `running` belongs to the GLib side. This thread must not touch it
    // again, because on_done may already have deleted it.
    auto* running = new Running { waiter, host, nullptr, std::move(finish), asking.dialogs == nullptr, 0 };
    invoke_on(context, [running, dialogs = asking.dialogs, start = std::move(start)] {
        running->operation = dialogs ? dialogs->create_operation() : g_mount_operation_new();
        // Connected before the start, so that the first question cannot be missed. With dialogs
        // nothing is connected, and the loop below sees only the end.
        if (running->relay) {
            g_signal_connect(running->operation, "ask-password", G_CALLBACK(on_ask_password), running);
            g_signal_connect(running->operation, "ask-question", G_CALLBACK(on_ask_question), running);
        }
        start(running->operation, on_done, running);
    });
    // Only a Finished step leaves the loop. A refused question does not: the operation is told
    // ABORTED, and the wait goes on until GIO reports the end.
    for (;;) {
        auto step = waiter->next();
        switch (step.kind) {
        case Step::Kind::Finished:
            return step.outcome;
        case Step::Kind::Login: {
            std::optional<ShareLogin> answer;
            if (asking.questions)
                answer = asking.questions->login(step.login);
            invoke_on(context, [operation = step.operation, question = std::move(step.login), answer = std::move(answer)] {
                reply_login(operation, question, answer);
                g_object_unref(operation);
            });
            break;
        }
        case Step::Kind::Choice: {
            std::optional<std::uint32_t> choice;
            if (asking.questions)
                choice = asking.questions->choose(host, step.message, step.choices);
            // With two choices only 0 and 1 are valid; an answer of 2 counts as none and aborts
            // the operation.
            if (choice && *choice >= step.choices.size())
                choice.reset();
            invoke_on(context, [operation = step.operation, choice] {
                if (choice) {
                    g_mount_operation_set_choice(operation, static_cast<int>(*choice));
                    g_mount_operation_reply(operation, G_MOUNT_OPERATION_HANDLED);
                } else {
                    g_mount_operation_reply(operation, G_MOUNT_OPERATION_ABORTED);
                }
                g_object_unref(operation);
            });
            break;
        }
        }
    }
}

// The flag is never cleared, so later runs get the step when they register. A thread that is
// inside a question sees it only after that call returns and the steps queued earlier are taken.
void abandon_mount_operations()
{
    std::lock_guard lock(s_waiters_mutex);
    s_abandoned = true;
    for (auto* waiter : s_waiters)
        waiter->push(abandoned_step());
}

}
