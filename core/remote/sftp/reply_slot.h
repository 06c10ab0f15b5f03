#pragma once

#include "core/remote/sftp/packet.h"
#include "core/remote/sftp/sftp_result.h"

#include <functional>
#include <mutex>
#include <optional>

namespace korvel::remote::sftp {

// The answer to one request in flight: the connection's thread fills it once, and one coroutine
// awaits it once, before or after that, resuming on its own executor. Many slots may be awaited in
// any order, so a caller keeps a window of requests outstanding and takes the answers as it needs them.
class ReplySlot {
public:
    // From any thread, once.
    void fulfil(SftpResult<Packet> result);
    bool ready() const;
    // The answer when it is there, without waiting; instead of wait().
    std::optional<SftpResult<Packet>> try_take();
    // Once. The executor of the awaiting coroutine counts as busy until the answer is there. A
    // cancelled coroutine (through its cancellation slot) goes on at once with AbandonedFailure,
    // and the answer is dropped when it comes.
    SftpAsync<Packet> wait();

private:
    static void park(ReplySlot* slot, std::function<void()> resume);

    mutable std::mutex m_mutex;
    std::optional<SftpResult<Packet>> m_result;
    std::function<void()> m_resume;
};

// Counts the answers of requests started together, so that one coroutine can wait for all of
// them with a single wake-up rather than one per answer.
class ReplyCountdown {
public:
    explicit ReplyCountdown(std::size_t count) : m_left(count) { }
    // From any thread, once per request.
    void arrive();
    // Once; resumes on the awaiting coroutine's executor when every answer is there (true), or
    // at once when the awaiting coroutine is cancelled (false).
    boost::asio::awaitable<bool> wait();

private:
    static void park(ReplyCountdown* countdown, std::function<void()> resume);

    std::mutex m_mutex;
    std::size_t m_left;
    std::function<void()> m_resume;
};

}
