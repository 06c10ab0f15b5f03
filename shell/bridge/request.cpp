/*
 * Holds the single-use rule of Reply and the fallbacks of ReplySink and AppHandle: an answer takes
 * the sink out of the handle before delivering, so a second answer, or the destructor, finds none
 * and does nothing.
 */
#include "shell/bridge/request.h"

namespace korvel::shell {

void ReplySink::deliver_text(bool ok, std::string json_text)
{
    // With exceptions off, bad text comes back as a discarded value, and even a successful answer
    // then becomes a refusal.
    auto value = Json::parse(json_text, nullptr, false);
    if (value.is_discarded()) {
        deliver(false, Json("The answer could not be read"));
        return;
    }
    deliver(ok, std::move(value));
}

Reply& Reply::operator=(Reply&& other) noexcept
{
    // A handle still waiting is refused before it takes the other's sink; moving onto itself must
    // leave its request pending.
    if (this != &other) {
        if (m_sink)
            err("The command ended without an answer");
        m_sink = std::move(other.m_sink);
    }
    return *this;
}

Reply::~Reply()
{
    if (m_sink)
        err("The command ended without an answer");
}

void Reply::ok(Json value)
{
    if (auto sink = std::move(m_sink))
        sink->deliver(true, std::move(value));
}

void Reply::ok_text(std::string json_text)
{
    if (auto sink = std::move(m_sink))
        sink->deliver_text(true, std::move(json_text));
}

void Reply::err(Json value)
{
    if (auto sink = std::move(m_sink))
        sink->deliver(false, std::move(value));
}

bool AppHandle::emit_text(std::string const& event, std::string payload_text)
{
    // Needs valid JSON: unlike the parse in deliver_text, this one throws on anything else.
    return emit(event, Json::parse(payload_text));
}

bool AppHandle::has_window(std::string const&) const
{
    return false;
}

WindowError AppHandle::create_window(WindowOptions const&)
{
    return "This shell has no windows";
}

WindowError AppHandle::close_window(std::string const&)
{
    return "This shell has no windows";
}

WindowError AppHandle::unminimize_window(std::string const&)
{
    return "This shell has no windows";
}

WindowError AppHandle::focus_window(std::string const&)
{
    return "This shell has no windows";
}

}
