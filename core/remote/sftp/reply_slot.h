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
    // Once. The executor of the awaiting coroutine counts as busy until the answer is there.
    SftpAsync<Packet> wait();

private:
    static void park(ReplySlot* slot, std::function<void()> resume);

    mutable std::mutex m_mutex;
    std::optional<SftpResult<Packet>> m_result;
    std::function<void()> m_resume;
};

}
