/*
 * Routes messages between pages and the program. A text from a page is parsed, then either settles
 * a pending question or becomes a request with a Reply, which passes the access list and goes to a
 * service or the program's handler. Pages, services and id counters sit in one State behind one
 * non-recursive mutex; its methods ending in _locked expect the caller to hold it. The lock is
 * released before handlers, service calls and question callbacks run, but is held while a page's
 * sender runs. Reply and channel handles refer to State weakly, so they may outlive the bridge.
 */
#include "shell/bridge/bridge.h"

#include "shell/bridge/json_text.h"
#include "shell/bridge/page_message.h"
#include "shell/services/service.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>

namespace korvel::shell {

namespace {

// Names that are not UTF-8 reach the page with U+FFFD rather than failing the whole message.
std::string to_text(Json const& message)
{
    return message.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// {"answer": QUESTION, "value": VALUE}: the page answering a question of the shell.
bool is_answer(PageMessage const& message)
{
    // A message that holds both "answer" and "id" goes on as a request, even when its id turns out
    // to be unusable.
    return message.value && message.value->is_object() && message.value->contains("answer")
        && !message.value->contains("id");
}

// Guarded by State's mutex while it sits in `pages`; close_page moves it out to tear it down
// without the lock.
struct PageState {
    std::string window;
    Origin origin;
    PageSender sender;
    std::map<std::uint64_t, std::string> listeners; // Listener id to event name.
    // Question id to the callback awaiting the answer. An entry is taken out before its callback
    // runs, so a second answer to the same question finds nothing.
    std::map<std::uint64_t, std::function<void(Json)>> questions;
    std::vector<std::function<void()>> when_gone;
    // The page's requests not answered yet; shared with their reply handles.
    std::shared_ptr<UnansweredRequests> unanswered { std::make_shared<UnansweredRequests>() };
};

}

struct Bridge::State {
    mutable std::mutex mutex;
    std::map<PageId, PageState> pages;
    std::map<std::string, std::shared_ptr<Service>, std::less<>> services;
    InPlaceCommands in_place;
    // Ids only count up, so a closed page's id is not given to a later page, and a late reply
    // finds no page instead of reaching the wrong one.
    PageId next_page { 1 };
    std::uint64_t next_listener { 1 };
    std::uint64_t next_question { 1 };

    // Under the lock, so that texts leave in the order in which they were sent.
    bool send_locked(PageId page, Json const& message) { return send_text_locked(page, to_text(message)); }

    // False means that the page is gone; true means that the text was handed to the sender, not
    // that the page has read it. The sender runs under the lock, so it must not call back into the
    // bridge.
    bool send_text_locked(PageId page, std::string text)
    {
        auto found = pages.find(page);
        if (found == pages.end())
            return false;
        found->second.sender(std::move(text));
        return true;
    }

    std::optional<PageId> page_id_of_window_locked(std::string_view window)
    {
        // Several pages can carry the same window label. Walking the map from its highest id picks
        // the one opened last: with pages 2 and 5 both labelled "main", the result is 5.
        for (auto it = pages.rbegin(); it != pages.rend(); ++it) {
            if (it->second.window == window)
                return it->first;
        }
        return std::nullopt;
    }
};

namespace {

// Carries the answer of one request. The request is counted as started on construction and counted
// off by the first delivery or, when none comes, by the destructor, so a dropped request does not
// stay in the count.
class PageReply final : public ReplySink {
public:
    PageReply(std::weak_ptr<Bridge::State> state, PageId page, Json id, std::shared_ptr<UnansweredRequests> unanswered)
        : m_state(std::move(state))
        , m_page(page)
        , m_id(std::move(id))
        , m_unanswered(std::move(unanswered))
        , m_request(m_unanswered->started())
    {
    }
    ~PageReply() override { answered(); }

    void deliver(bool ok, Json value) override;
    void deliver_text(bool ok, std::string json_text) override;

private:
    // Counted off before the answer leaves, so that a host that sees it sees the count without it.
    void answered()
    {
        // The exchange empties the pointer, so the destructor that runs after a delivery does not
        // count the same request off again.
        if (m_unanswered)
            std::exchange(m_unanswered, nullptr)->answered(m_request);
    }

    std::weak_ptr<Bridge::State> m_state;
    PageId m_page;
    Json m_id;
    // Must stay declared before m_request: members are initialised in declaration order, and
    // m_request gets its value by calling started() through this pointer.
    std::shared_ptr<UnansweredRequests> m_unanswered;
    std::uint64_t m_request;
};

class PageChannel final : public ChannelSink {
public:
    PageChannel(std::weak_ptr<Bridge::State> state, PageId page, std::uint64_t id)
        : m_state(std::move(state))
        , m_page(page)
        , m_id(id)
    {
    }

    bool send(Json message) override;
    void when_gone(std::function<void()> gone) override;

private:
    std::weak_ptr<Bridge::State> m_state;
    PageId m_page;
    std::uint64_t m_id;
};

}

void PageReply::deliver(bool ok, Json value)
{
    answered();
    // Without a State the bridge is destroyed and the answer is dropped, just as it is when
    // send_locked finds the page closed.
    auto state = m_state.lock();
    if (!state)
        return;
    Json message = Json::object();
    message["id"] = m_id;
    // For id 7 and the value 3, success sends {"id":7,"ok":3}; a failure carries its value under
    // "err" instead.
    message[ok ? "ok" : "err"] = std::move(value);
    std::lock_guard lock(state->mutex);
    state->send_locked(m_page, message);
}

// An answer already written as JSON text goes out as written, without being read back.
void PageReply::deliver_text(bool ok, std::string json_text)
{
    answered();
    auto state = m_state.lock();
    if (!state)
        return;
    // The answer can be many megabytes: it is wrapped where it lies, in its own block when its
    // writer left room for the envelope, else after one move to a block large enough.
    auto prefix = "{\"id\":" + to_text(m_id) + (ok ? ",\"ok\":" : ",\"err\":");
    // Room for the prefix, the text and the closing brace. With id 7 and the text [1,2], the
    // prefix {"id":7,"ok": has 13 characters, so 13 + 5 + 1 = 19 are reserved. The text must
    // already be valid JSON, since nothing checks it here.
    json_text.reserve(prefix.size() + json_text.size() + 1);
    json_text.insert(0, prefix);
    json_text.push_back('}');
    // Taken only once the text is complete, so other senders do not wait while a large answer is
    // moved.
    std::lock_guard lock(state->mutex);
    state->send_text_locked(m_page, std::move(json_text));
}

bool PageChannel::send(Json message)
{
    auto state = m_state.lock();
    if (!state)
        return false;
    Json text = Json::object();
    text["channel"] = m_id;
    text["message"] = std::move(message);
    std::lock_guard lock(state->mutex);
    return state->send_locked(m_page, text);
}

// Leaves `gone` for close_page to run. If the page or the bridge has already gone, it runs at once
// on the calling thread, after the inner scope has released the lock. As close_page removes the
// page under the same lock, a callback cannot slip in between and be forgotten.
void PageChannel::when_gone(std::function<void()> gone)
{
    if (auto state = m_state.lock()) {
        std::lock_guard lock(state->mutex);
        auto found = state->pages.find(m_page);
        if (found != state->pages.end()) {
            found->second.when_gone.push_back(std::move(gone));
            return;
        }
    }
    gone();
}

std::string command_not_found(std::string_view key)
{
    return "Command " + std::string(key) + " not found";
}

std::string plugin_not_found(std::string_view service)
{
    return "plugin " + std::string(service) + " not found";
}

std::string not_offered_text(std::string_view service, std::string_view command)
{
    return "The shell does not offer " + std::string(service) + " " + std::string(command) + " here";
}

// The list is kept by reference, and the grants handed to services point into it, so it must
// outlive the bridge.
Bridge::Bridge(AccessList const& access, CommandHandler handler)
    : m_state(std::make_shared<State>())
    , m_access(access)
    , m_handler(std::move(handler))
{
}

Bridge::~Bridge() = default;

void Bridge::add_service(std::string name, std::shared_ptr<Service> service)
{
    std::lock_guard lock(m_state->mutex);
    // A second service under the same name replaces the first; a call already under way holds its
    // own pointer to the old one.
    m_state->services[std::move(name)] = std::move(service);
}

void Bridge::set_in_place_commands(InPlaceCommands in_place)
{
    std::lock_guard lock(m_state->mutex);
    m_state->in_place = std::move(in_place);
}

PageId Bridge::open_page(std::string window, Origin origin, PageSender sender)
{
    std::lock_guard lock(m_state->mutex);
    auto id = m_state->next_page++;
    // The three empty initialisers are for listeners, questions and when_gone. `unanswered` is
    // left to its default, which gives each page a counter of its own.
    m_state->pages.emplace(id, PageState { std::move(window), std::move(origin), std::move(sender), {}, {}, {} });
    return id;
}

UnansweredRequests::Counts Bridge::unanswered(PageId page, UnansweredRequests::Clock::time_point since) const
{
    std::shared_ptr<UnansweredRequests> requests;
    {
        std::lock_guard lock(m_state->mutex);
        auto found = m_state->pages.find(page);
        if (found == m_state->pages.end())
            return {};
        // The shared pointer keeps the counter alive if the page closes before the counts are read
        // below.
        requests = found->second.unanswered;
    }
    return requests->counts(since);
}

void Bridge::close_page(PageId page)
{
    std::optional<PageState> closed;
    {
        std::lock_guard lock(m_state->mutex);
        auto found = m_state->pages.find(page);
        if (found == m_state->pages.end())
            return;
        // Taken out and erased in one locked step: from here on nothing is sent to the page, and a
        // second close returns above without running the callbacks twice.
        closed.emplace(std::move(found->second));
        m_state->pages.erase(found);
    }
    // Outside the lock: these end what the page held open, and dropping the questions answers
    // their requests, both of which may take the lock again.
    for (auto& gone : closed->when_gone)
        gone();
    closed.reset();
}

// What "an id that can be read back" means: the outermost object's "id", read in full before
// anything else went wrong, that is a number or a string (what a page's call can be matched by).
// Such a message is always answered, however broken the rest. Any other text (no JSON before the
// id, no object, no id, an id that is null, a boolean, an array or an object, or one that the
// reader refuses, like 1e400 or a lone surrogate) cannot be answered: it costs one line on
// standard error, and the page is told so that it can give up on the calls it waits for.
void Bridge::receive(PageId page, std::string_view text)
{
    receive(page, parse_page_message(text));
}

void Bridge::receive(PageId page, PageMessage message)
{
    if (is_answer(message)) {
        answer_question(page, *message.value);
        return;
    }
    std::string window;
    Origin origin;
    {
        // Copies are taken because references into `pages` may not be used once the lock is
        // released. A message from a closed page is dropped without a report.
        std::lock_guard lock(m_state->mutex);
        auto found = m_state->pages.find(page);
        if (found == m_state->pages.end())
            return;
        window = found->second.window;
        origin = found->second.origin;
    }
    if (!message.id) {
        if (!message.value)
            unreadable(page, message.problem);
        else if (!message.value->is_object())
            unreadable(page, "The message is not an object");
        else if (message.value->contains("id"))
            unreadable(page, "The message's id is neither a number nor a string");
        else
            unreadable(page, "The message has no id");
        return;
    }
    std::shared_ptr<UnansweredRequests> unanswered;
    {
        // Looked up again because the lock was free in between. If the page has closed meanwhile,
        // the request ends here and no command runs.
        std::lock_guard lock(m_state->mutex);
        if (auto found = m_state->pages.find(page); found != m_state->pages.end())
            unanswered = found->second.unanswered;
    }
    if (!unanswered)
        return;
    // From here on the request counts as unanswered, so each path below has to deliver through
    // `reply` or pass it on.
    Reply reply(std::make_shared<PageReply>(m_state, page, *message.id, std::move(unanswered)));
    // The id was read before the text broke, so the problem goes back as this request's own error.
    if (!message.value) {
        reply.err(message.problem);
        return;
    }
    std::vector<RepeatedKey> in_args;
    // A repeated "id", "cmd" or "args" at the top level is refused, as it leaves open which value
    // was meant; other top-level repeats are ignored. Repeats within the arguments are passed on
    // with paths relative to them: "/args/items" becomes "/items", and "/args" becomes an empty
    // path. The slash in the test keeps a sibling such as "/args2" out.
    for (auto& repeated : message.repeated) {
        if (repeated.object.empty()) {
            if (repeated.key == "id" || repeated.key == "cmd" || repeated.key == "args") {
                reply.err("The message holds the key " + repeated.key + " more than once");
                return;
            }
            continue;
        }
        if (repeated.object == "/args" || repeated.object.starts_with("/args/"))
            in_args.push_back({ repeated.object.substr(5), std::move(repeated.key) });
    }
    handle_request(page, std::move(window), origin, std::move(*message.value), std::move(reply), std::move(in_args));
}

// Predicts what receive would do without running anything, so its branches must be kept in step
// with receive, handle_request and call_service. The access list is not consulted: a slow command
// gives false even if it would be refused at once.
bool Bridge::answers_in_place(PageMessage const& message) const
{
    if (!message.id || !message.value || is_answer(message))
        return true;
    auto cmd = message.value->find("cmd");
    if (cmd == message.value->end() || !cmd->is_string())
        return true;
    auto const& key = cmd->get_ref<std::string const&>();
    std::string_view name(key);
    // Held across the calls below, so neither the in-place predicate nor a service's
    // answers_in_place may call back into the bridge.
    std::lock_guard lock(m_state->mutex);
    if (!name.starts_with(plugin_prefix))
        return m_state->in_place && m_state->in_place(name);
    auto rest = name.substr(plugin_prefix.size());
    auto bar = rest.find('|');
    if (bar == std::string_view::npos)
        return true; // Refused at once: no such service.
    auto service = m_state->services.find(rest.substr(0, bar));
    // An unknown service counts as in place, because such a request can only end in an immediate
    // error.
    return service == m_state->services.end() || service->second->answers_in_place(rest.substr(bar + 1));
}

void Bridge::unreadable(PageId page, std::string const& problem)
{
    // One line, however long the reader's description.
    constexpr std::size_t longest = 200;
    std::string line = problem.substr(0, longest);
    std::replace_if(line.begin(), line.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    std::fprintf(stderr, "korvel: a page's message could not be read and is not answered: %s\n", line.c_str());
    // The page gets the same first 200 bytes, but with line breaks kept. If the cut splits a UTF-8
    // character, to_text replaces the fragment instead of throwing.
    Json told = { { "shell", "unreadable" }, { "message", problem.substr(0, longest) } };
    std::lock_guard lock(m_state->mutex);
    m_state->send_locked(page, told);
}

void Bridge::handle_request(PageId page, std::string window, Origin const& origin, Json request, Reply reply,
    std::vector<RepeatedKey> repeated)
{
    auto cmd = request.find("cmd");
    if (cmd == request.end() || !cmd->is_string()) {
        reply.err("The request names no command");
        return;
    }
    std::string key = cmd->get<std::string>();
    // Missing or null arguments become an empty object, so handlers and services can rely on
    // getting an object.
    Json args = Json::object();
    if (auto given = request.find("args"); given != request.end() && !given->is_null()) {
        if (!given->is_object()) {
            reply.err("The arguments of " + key + " are not an object");
            return;
        }
        args = std::move(*given);
    }

    // The window label also stands for the webview, so a grant that names it in either list
    // matches.
    auto admission = admit(m_access, key, window, window, origin);
    if (!admission.admitted) {
        reply.err(admission.refusal);
        return;
    }
    if (key.starts_with(plugin_prefix)) {
        call_service(page, std::move(window), key, std::move(args), std::move(reply), std::move(admission.grants));
        return;
    }
    Request own { std::move(window), key, std::move(args), std::move(reply), std::move(repeated) };
    // A handler that returns false must leave `own.reply` in place and unanswered, since the error
    // below goes out through it. A bridge without a handler treats the command as not found.
    bool handled = m_handler && m_handler(own);
    if (!handled)
        own.reply.err(command_not_found(key));
}

void Bridge::call_service(PageId page, std::string window, std::string_view key, Json args, Reply reply,
    std::vector<CommandGrant const*> grants)
{
    // "plugin:event|listen" gives the service "event" and the command "listen". Without a bar, the
    // whole rest is the service name and the command is empty.
    auto rest = key.substr(plugin_prefix.size());
    auto bar = rest.find('|');
    auto service_name = rest.substr(0, bar);
    auto command = bar == std::string_view::npos ? std::string_view {} : rest.substr(bar + 1);
    std::shared_ptr<Service> service;
    {
        // The copied pointer keeps the service alive through its call, and releasing the lock lets
        // the service use the bridge while it answers.
        std::lock_guard lock(m_state->mutex);
        if (auto found = m_state->services.find(service_name); found != m_state->services.end())
            service = found->second;
    }
    if (!service) {
        reply.err(plugin_not_found(service_name));
        return;
    }
    ServiceCall call { page, std::move(window), std::string(command), std::move(args), std::move(reply),
        std::move(grants) };
    service->call(call);
}

bool Bridge::emit(std::string const& event, Json payload)
{
    return emit_text(event, to_text(payload));
}

// The payload is written once whatever the number of pages that listen.
bool Bridge::emit_text(std::string const& event, std::string_view payload_text)
{
    std::string message;
    // The fixed parts take 9 + 11 + 1 characters and the quotes round the event name 2, together
    // 23, so 24 suffices unless the name needs escapes.
    message.reserve(payload_text.size() + event.size() + 24);
    message.append("{\"event\":").append(to_text(Json(event))).append(",\"payload\":").append(payload_text).append("}");
    bool reached = false;
    std::lock_guard lock(m_state->mutex);
    for (auto& [id, page] : m_state->pages) {
        for (auto const& [listener, name] : page.listeners) {
            if (name != event)
                continue;
            // The send stands before the `||`, so that an earlier success does not short-circuit
            // it and skip this page.
            reached = m_state->send_text_locked(id, message) || reached;
            // One text per page, however many of its listeners wait for this event.
            break;
        }
    }
    return reached;
}

bool Bridge::emit_to(std::string const& window, std::string const& event, Json payload)
{
    Json message = Json::object();
    message["event"] = event;
    message["payload"] = std::move(payload);
    bool reached = false;
    std::lock_guard lock(m_state->mutex);
    for (auto& [id, page] : m_state->pages) {
        // Unlike ask and tell, which pick the newest page of a window, this goes on to its other
        // listening pages too.
        if (page.window != window)
            continue;
        for (auto const& [listener, name] : page.listeners) {
            if (name != event)
                continue;
            reached = m_state->send_locked(id, message) || reached;
            break;
        }
    }
    return reached;
}

Channel Bridge::channel(std::string const& window, std::uint64_t id)
{
    std::lock_guard lock(m_state->mutex);
    auto page = m_state->page_id_of_window_locked(window);
    if (!page)
        return Channel(id, nullptr);
    return Channel(id, std::make_shared<PageChannel>(m_state, *page, id));
}

std::uint64_t Bridge::listen(PageId page, std::string event)
{
    std::lock_guard lock(m_state->mutex);
    // Used up even when the page is gone, so the caller still gets a fresh id, which unlisten then
    // ignores.
    auto id = m_state->next_listener++;
    if (auto found = m_state->pages.find(page); found != m_state->pages.end())
        found->second.listeners.emplace(id, std::move(event));
    return id;
}

void Bridge::unlisten(PageId page, std::string const& event, std::uint64_t id)
{
    std::lock_guard lock(m_state->mutex);
    auto found = m_state->pages.find(page);
    if (found == m_state->pages.end())
        return;
    auto listener = found->second.listeners.find(id);
    // Id and event must both match; an id paired with another event removes nothing.
    if (listener != found->second.listeners.end() && listener->second == event)
        found->second.listeners.erase(listener);
}

bool Bridge::ask(std::string const& window, Json message, std::function<void(Json)> done)
{
    std::lock_guard lock(m_state->mutex);
    auto page = m_state->page_id_of_window_locked(window);
    if (!page)
        return false;
    auto question = m_state->next_question++;
    // `message` must be an object or null, as the JSON library throws when a key is set on any
    // other kind.
    message["ask"] = question;
    // Stored before the send, so that a quick answer finds its callback. The index cannot create
    // an empty page, since this one was found under the same lock.
    m_state->pages[*page].questions.emplace(question, std::move(done));
    return m_state->send_locked(*page, message);
}

bool Bridge::tell(std::string const& window, Json message)
{
    std::lock_guard lock(m_state->mutex);
    auto page = m_state->page_id_of_window_locked(window);
    return page && m_state->send_locked(*page, message);
}

void Bridge::answer_question(PageId page, Json const& message)
{
    // The const operator[] needs the key to exist, which is_answer has checked in receive.
    auto const& question = message["answer"];
    // Question ids are unsigned integers, so a negative number, a fraction or a string is reported
    // as unreadable.
    if (!question.is_number_unsigned()) {
        unreadable(page, "The answer names no question");
        return;
    }
    std::function<void(Json)> done;
    {
        std::lock_guard lock(m_state->mutex);
        auto found = m_state->pages.find(page);
        if (found == m_state->pages.end())
            return;
        // Only this page's questions are searched, so one page cannot settle a question put to
        // another. An unknown or already settled id is ignored.
        auto pending = found->second.questions.find(question.get<std::uint64_t>());
        if (pending == found->second.questions.end())
            return;
        done = std::move(pending->second);
        found->second.questions.erase(pending);
    }
    // Runs without the lock, so `done` may ask the next question. An answer without a "value"
    // arrives as null.
    done(message.contains("value") ? message["value"] : Json());
}

std::vector<std::string> Bridge::window_labels() const
{
    std::lock_guard lock(m_state->mutex);
    std::vector<std::string> labels;
    // Pages come in the order they were opened, so a label shared by several pages appears once,
    // at the place of the oldest one still open.
    for (auto const& [id, page] : m_state->pages) {
        if (std::find(labels.begin(), labels.end(), page.window) == labels.end())
            labels.push_back(page.window);
    }
    return labels;
}

bool Bridge::has_window(std::string const& window) const
{
    std::lock_guard lock(m_state->mutex);
    for (auto const& [id, page] : m_state->pages) {
        if (page.window == window)
            return true;
    }
    return false;
}

}
