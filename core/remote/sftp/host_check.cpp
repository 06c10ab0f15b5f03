/*
 * Decides whether a handshake may go on with the key the server presents, and words the reason
 * when it may not. Both the blocking and the coroutine entry point take the same path: judge looks
 * the key up and either decides or leaves the decision unset, the prompter then asks the user, and
 * settle turns the answer into the result. Reasons for refusal go into the shared OutcomeSlot,
 * from which the connection attempt can take them and have host_key_error turn them into an Error.
 */
#include "core/remote/sftp/host_check.h"

#include "core/remote/sftp/host_key.h"
#include "core/remote/sftp/known_hosts.h"
#include "core/runtime/blocking.h"

namespace korvel::remote::sftp {

namespace {

// The message names the file this way whatever its real path.
constexpr std::string_view file_name = "~/.ssh/known_hosts";

std::string quoted(std::string_view text)
{
    return "“" + std::string(text) + "”";
}

std::string message_of(HostKeyOutcome const& outcome, std::string_view label, std::uint16_t port)
{
    if (std::holds_alternative<Declined>(outcome))
        return "Not connected to " + quoted(label) + ".";
    if (std::holds_alternative<Certificate>(outcome))
        return quoted(label) + " identifies itself with a host certificate, which Korvel can’t check yet.";
    if (std::holds_alternative<Revoked>(outcome))
        return quoted(label) + " shows a key that " + std::string(file_name) + " marks as revoked. Korvel won’t connect.";
    if (std::holds_alternative<Unreadable>(outcome))
        return "Korvel couldn’t read " + std::string(file_name) + ", so it can’t check " + quoted(label) + ".";
    // The four other alternatives have returned above, so this get cannot throw. A new alternative
    // needs its own branch before this line.
    auto const& changed = std::get<Changed>(outcome);
    // Port 22 goes unmentioned, while 2222 adds " (port 2222)".
    std::string port_text = port == 22 ? "" : " (port " + std::to_string(port) + ")";
    return "The identity of " + quoted(label) + port_text + " has changed since the last connection (it now shows "
        + changed.shows + "). Someone may be intercepting the connection, or the server was set up again. "
        + "Korvel won’t connect. If the change is expected, remove line " + std::to_string(changed.line) + " of "
        + std::string(file_name) + " and try again.";
}

}

void OutcomeSlot::record(HostKeyOutcome outcome)
{
    std::lock_guard lock(m_mutex);
    m_outcome = std::move(outcome);
}

std::optional<HostKeyOutcome> OutcomeSlot::take()
{
    std::lock_guard lock(m_mutex);
    // Moving out of the optional would leave it engaged, so exchange resets it and a second take
    // finds nothing.
    return std::exchange(m_outcome, std::nullopt);
}

std::optional<Error> host_key_error(std::string_view label, std::uint16_t port, std::optional<HostKeyOutcome> outcome)
{
    if (!outcome)
        return std::nullopt;
    return Error::other(message_of(*outcome, label, port));
}

HostCheck::HostCheck(std::string host, std::uint16_t port, std::string label, std::string known_hosts,
    std::shared_ptr<Prompter> prompter, std::shared_ptr<OutcomeSlot> outcome)
    : m_host(std::move(host))
    , m_port(port)
    , m_label(std::move(label))
    , m_known_hosts(std::move(known_hosts))
    , m_prompter(std::move(prompter))
    , m_outcome(std::move(outcome))
{
}

void HostCheck::record(HostKeyOutcome outcome)
{
    m_outcome->record(std::move(outcome));
}

HostCheck::Verdict HostCheck::judge(std::string_view key_blob)
{
    auto key_type = key_type_of(key_blob).value_or("");
    // Tested before the lookup, so a certificate is refused whatever the file holds. The
    // fingerprint stays empty because the user is not asked.
    if (is_certificate_type(key_type)) {
        record(Certificate { });
        return { false, key_type, { } };
    }
    auto fingerprint = key_fingerprint(key_blob);
    auto lookup = lookup_host_key(m_known_hosts, m_host, m_port, key_blob);
    switch (lookup.kind) {
    case HostKeyLookup::Kind::Known:
        return { true, key_type, fingerprint };
    case HostKeyLookup::Kind::Changed:
        record(Changed { fingerprint, lookup.line });
        return { false, key_type, fingerprint };
    case HostKeyLookup::Kind::Revoked:
        record(Revoked { });
        return { false, key_type, fingerprint };
    case HostKeyLookup::Kind::Unreadable:
        record(Unreadable { });
        return { false, key_type, fingerprint };
    case HostKeyLookup::Kind::Unknown:
        // Nothing is recorded yet, since the user may still accept the key.
        break;
    }
    return { std::nullopt, key_type, fingerprint };
}

bool HostCheck::settle(bool trusted, std::string_view key_blob)
{
    if (!trusted) {
        record(Declined { });
        return false;
    }
    // A key that cannot be remembered still lets this connection go on; the next one asks again.
    (void)remember_host_key(m_known_hosts, m_host, m_port, key_blob);
    return true;
}

bool HostCheck::check_server_key_blocking(std::string_view key_blob)
{
    auto verdict = judge(key_blob);
    // Tests whether there is a decision, not its value. A decided false must return here too, or
    // the user would be asked about a changed or revoked key.
    if (verdict.decided)
        return *verdict.decided;
    bool trusted = m_prompter->trust_host(m_label, verdict.key_type, verdict.fingerprint).wait();
    return settle(trusted, key_blob);
}

boost::asio::awaitable<bool> HostCheck::check_server_key(std::string key_blob)
{
    // key_blob is taken by value and lives in the coroutine frame, so the references to it in both
    // lambdas stay valid while the pool runs them.
    auto judged = co_await run_blocking(waits_on(m_known_hosts), [this, &key_blob] { return Result<Verdict>(judge(key_blob)); });
    if (judged.is_error()) {
        // A check that could not complete counts as a refusal, which host_key_error words as "Not
        // connected to" the label.
        record(Declined { });
        co_return false;
    }
    auto verdict = judged.release_value();
    if (verdict.decided)
        co_return *verdict.decided;
    auto question = m_prompter->trust_host(m_label, verdict.key_type, verdict.fingerprint);
    bool trusted = co_await answer_of(std::move(question));
    // settle may create folders and append to the file, so it goes to the pool as well.
    auto settled = co_await run_blocking(waits_on(m_known_hosts), [this, trusted, &key_blob] { return Result<bool>(settle(trusted, key_blob)); });
    co_return !settled.is_error() && settled.value();
}

}
