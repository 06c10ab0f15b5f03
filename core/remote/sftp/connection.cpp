/*
 * Runs each SSH connection on its own thread and gives other threads a handle to it.
 * Connection::open registers a shared Core, starts the thread and suspends its coroutine until the
 * log-in result is posted back. Requests then enter the Core's queue under its mutex, an eventfd
 * wakes the thread, and replies arrive through ReplySlots. Handle and thread both hold the Core by
 * shared_ptr, so either may finish first. A process-wide registry of weak pointers lets shutdown
 * stop and join the threads while refusing new ones.
 */
#include "core/remote/sftp/connection_core.h"

#include "core/util/thread_set.h"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <pthread.h>
#include <sys/eventfd.h>

#include <optional>
#include <thread>

namespace korvel::remote::sftp {

namespace asio = boost::asio;

namespace {

std::atomic<unsigned> thread_count { 0 };

// Every connection thread of the process. The threads are joined at the latest when the process
// exits (this object's destructor runs before the libraries' own clean-up), so none is still
// inside libssh while libssh is torn down.
struct ConnectionThreads {
    ~ConnectionThreads() { (void)stop(std::chrono::seconds(5)); }

    bool stop(std::chrono::milliseconds timeout)
    {
        std::vector<std::shared_ptr<Connection::Core>> live;
        {
            std::lock_guard lock(mutex);
            // Set under the mutex that open holds from its own check until its thread has started,
            // so a connection is either listed in `cores` here or refused there. Nothing resets
            // the flag.
            stopping = true;
            for (auto& weak : cores) {
                if (auto core = weak.lock())
                    live.push_back(std::move(core));
            }
            cores.clear();
        }
        for (auto& core : live)
            core->request_stop();
        // Drops the strong references before waiting, so this call does not keep a Core alive
        // while its thread ends.
        live.clear();
        return threads.join_all(timeout);
    }

    std::mutex mutex;
    std::vector<std::weak_ptr<Connection::Core>> cores; // Under mutex; expired ones are swept on start.
    std::atomic<bool> stopping { false };
    ThreadSet threads;
};

ConnectionThreads& connection_threads()
{
    static ConnectionThreads threads;
    return threads;
}

// Wraps an Asio completion handler so that any thread can hand it a value: the value goes into
// `slot` and the handler runs on its own executor, which stays busy until then.
template<typename T, typename Handler>
std::function<void(Result<T>)> hand_to(Handler handler, std::shared_ptr<std::optional<Result<T>>> slot)
{
    auto executor = asio::prefer(asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked);
    // A std::function must be copyable, but the awaitable's handler can only be moved, so the
    // copies share one handler. It can therefore be used once only.
    auto held = std::make_shared<Handler>(std::move(handler));
    return [held, executor, slot](Result<T> result) {
        // The value must be in the slot before the post, because the resumed coroutine reads the
        // slot without a lock.
        slot->emplace(std::move(result));
        auto resume = [held] {
            auto handler = std::move(*held);
            handler();
        };
        asio::post(executor, std::move(resume));
    };
}

void run_connection(std::shared_ptr<Connection::Core> core, ConnectTarget target,
    std::function<void(Result<std::string>)> opened)
{
    // Linux limits a thread name to 15 characters: the prefix takes 11, and the modulo leaves at
    // most 4 digits. Thread 10000 is therefore named "korvel-ssh-0".
    auto name = "korvel-ssh-" + std::to_string(++thread_count % 10000);
    pthread_setname_np(pthread_self(), name.c_str());
    auto home = core->log_in(target);
    // Noted now because `home` is moved into `opened` before the last use of this answer.
    bool logged_in = !home.is_error();
    // Forget the secrets and the prompter before serving.
    target = ConnectTarget { };
    opened(std::move(home));
    // Releases the handler and its tracked executor work; kept through serve, it would hold the
    // executor busy for the connection's whole life.
    opened = nullptr;
    if (logged_in)
        core->serve();
    core->finish();
    if (logged_in && core->limits.ended)
        core->limits.ended();
}

}

Connection::Core::Core(std::string label_, ConnectLimits limits_)
    : label(std::move(label_)), limits(std::move(limits_)), doorbell(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
}

Connection::Core::~Core()
{
    // The channel belongs to the session, so it has to be freed first; ssh_free would leave it
    // dangling.
    if (channel)
        ssh_channel_free(channel);
    if (session)
        ssh_free(session);
}

void Connection::Core::enqueue(std::vector<Outgoing> batch)
{
    bool refused = false;
    bool was_empty = false;
    {
        std::lock_guard lock(mutex);
        // `closed` is read under the mutex, so no request can slip into the queue after the thread
        // has closed it.
        refused = closed;
        if (!refused) {
            was_empty = queue.empty();
            for (auto& outgoing : batch)
                queue.push_back(std::move(outgoing));
        }
    }
    if (refused) {
        // Runs outside the lock, so a completion may enqueue again without deadlock. A refused
        // batch was not moved from, so each completion is still there to call.
        for (auto& outgoing : batch)
            outgoing.done(closed_failure());
        return;
    }
    // A queue that held something already has its ring on the way.
    if (was_empty)
        ring();
}

ClientFailure Connection::Core::closed_failure() const
{
    return { "I/O: the connection to “" + label + "” has closed" };
}

void Connection::Core::ring()
{
    // An eventfd adds up its writes, so several rings before the thread looks merge into one
    // wake-up.
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(doorbell.get(), &one, sizeof one);
}

void Connection::Core::request_stop()
{
    // The flag goes first, so that the thread woken by the ring finds it set.
    stop = true;
    ring();
}

// Only asks the thread to end and does not wait for it; the thread's own reference keeps the Core
// alive until it is done.
Connection::~Connection() { m_core->request_stop(); }

Async<Connection::Opened> Connection::open(ConnectTarget target)
{
    auto core = std::make_shared<Core>(target.label, target.limits);
    auto slot = std::make_shared<std::optional<Result<std::string>>>();
    // The initiation runs while this coroutine is suspended, so pointers to its locals are valid
    // there. The thread gets its own Core reference and the moved target, since the coroutine may
    // resume and finish while the thread goes on.
    co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
        [](auto handler, std::shared_ptr<Core>* core, ConnectTarget* target,
            std::shared_ptr<std::optional<Result<std::string>>>* slot) {
            auto opened = hand_to<std::string>(std::move(handler), *slot);
            auto& threads = connection_threads();
            std::lock_guard lock(threads.mutex);
            if (threads.stopping) {
                // `opened` posts the handler instead of running it, so the coroutine does not
                // resume inside this call with the mutex held.
                opened(Error::other("The connection to “" + (*core)->label + "” failed: Korvel is quitting"));
                return;
            }
            std::erase_if(threads.cores, [](auto const& weak) { return weak.expired(); });
            threads.cores.push_back(*core);
            auto held = std::make_shared<ConnectTarget>(std::move(*target));
            threads.threads.start([core = *core, held, opened = std::move(opened)]() mutable {
                run_connection(std::move(core), std::move(*held), std::move(opened));
            });
        },
        asio::use_awaitable, &core, &target, &slot);
    auto home = std::move(**slot);
    if (home.is_error()) {
        core->request_stop();
        co_return home.release_error();
    }
    co_return Opened { std::shared_ptr<Connection>(new Connection(core)), home.release_value() };
}

namespace {

// A request larger than the server takes fails before it is sent.
std::optional<ClientFailure> too_large(ServerLimits const& limits, std::string const& fields)
{
    // The payload: type, id and the fields.
    std::uint64_t size = 5 + fields.size();
    // A limit of 0 means none was announced, so the built-in maximum applies. With a limit of
    // 1000, 995 bytes of fields just fit and 996 are refused.
    std::uint64_t allowed = limits.packet_length ? limits.packet_length : max_packet_length + packet_header_length;
    if (size <= allowed)
        return std::nullopt;
    return ClientFailure { "Limit exceeded: a request of " + std::to_string(size) + " bytes is more than the server takes ("
        + std::to_string(allowed) + ")" };
}

}

std::shared_ptr<ReplySlot> Connection::start(std::uint8_t type, std::string fields)
{
    std::vector<Request> one;
    one.push_back({ type, std::move(fields) });
    return std::move(start_all(std::move(one)).front());
}

std::vector<std::shared_ptr<ReplySlot>> Connection::start_all(std::vector<Request> requests,
    std::shared_ptr<ReplyCountdown> countdown)
{
    std::vector<std::shared_ptr<ReplySlot>> slots;
    std::vector<Outgoing> batch;
    slots.reserve(requests.size());
    batch.reserve(requests.size());
    for (auto& request : requests) {
        auto slot = std::make_shared<ReplySlot>();
        // Refused requests get a slot too, so the slots match the requests by index.
        slots.push_back(slot);
        if (auto refused = too_large(m_core->server_limits, request.fields)) {
            slot->fulfil(std::move(*refused));
            // A refused request still counts down, otherwise whoever waits for the whole group
            // would wait forever.
            if (countdown)
                countdown->arrive();
            continue;
        }
        // The completion shares the slot, so a reply can still be stored after the caller has
        // dropped its own reference.
        auto done = [slot, countdown](SftpResult<Packet> reply) {
            slot->fulfil(std::move(reply));
            if (countdown)
                countdown->arrive();
        };
        batch.push_back(Outgoing { request.type, std::move(request.fields), std::move(done) });
    }
    if (!batch.empty())
        m_core->enqueue(std::move(batch));
    return slots;
}

SftpAsync<Packet> Connection::request(std::uint8_t type, std::string fields)
{
    auto slot = start(type, std::move(fields));
    co_return co_await slot->wait();
}

void Connection::send_detached(std::uint8_t type, std::string fields)
{
    std::vector<Outgoing> one;
    // The empty lambda is needed: enqueue calls `done` on a closed connection, and calling an
    // unset std::function throws.
    one.push_back(Outgoing { type, std::move(fields), [](SftpResult<Packet>) { } });
    m_core->enqueue(std::move(one));
}

ServerLimits const& Connection::server_limits() const { return m_core->server_limits; }

bool Connection::offers_posix_rename() const { return m_core->posix_rename; }

SftpResult<void> Connection::reserve_handle()
{
    auto limit = m_core->server_limits.open_handles;
    // Counting before checking keeps concurrent callers within the limit. With a limit of 10 and 9
    // open, two callers see 9 and 10; the second gives its count back and fails. A limit of 0
    // counts but never refuses.
    auto before = m_core->open_handles.fetch_add(1);
    if (limit && before >= limit) {
        m_core->open_handles.fetch_sub(1);
        return ClientFailure { "Limit exceeded: the server keeps at most " + std::to_string(limit) + " files open" };
    }
    return { };
}

void Connection::release_handle() { m_core->open_handles.fetch_sub(1); }

bool Connection::is_closed() const { return m_core->closed; }

// Sets `stop`, not `closed`, so is_closed may still answer false right after this returns.
void Connection::close() { m_core->request_stop(); }

std::string const& Connection::label() const { return m_core->label; }

bool stop_connections(std::chrono::milliseconds timeout) { return connection_threads().stop(timeout); }

bool connections_stopping() { return connection_threads().stopping; }

}
