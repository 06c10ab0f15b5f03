/*
 * Answers where paths lead, at once where the caller's own disk can tell, else through a call on
 * the blocking pool and a ticket. Callers follow all their paths first, then call wait once, then
 * answer for each Waiting ticket. The pool's calls and the caller meet only in the shared Answers,
 * under its mutex.
 */
#include "core/local/path_targets.h"

#include "core/places/mount_index.h"
#include "core/runtime/disk_call.h"
#include "core/runtime/runtime.h"
#include "core/util/path_walk.h"

#include <cerrno>
#include <utility>

namespace korvel {

namespace {

using Target = PathTargets::Target;

Target target_of(SysResult<Metadata> read)
{
    if (read.is_error())
        return { Target::Is::Missing };
    return { Target::Is::Found, read.release_value() };
}

Target target_of(std::string const& path)
{
    return target_of(read_metadata(path, FollowLinks::Yes));
}

}

PathTargets::PathTargets(std::chrono::milliseconds patience)
    : m_disk(BlockingPool::current_disk())
    , m_within_mount(!m_disk.empty() && places::MountIndex::of_process().table()->is_whole_mount(m_disk))
    , m_patience(patience)
    , m_answers(std::make_shared<Answers>())
{
}

Target PathTargets::follow(int folder, char const* name, std::string const& path)
{
    if (m_within_mount) {
        if (auto within = open_within_mount(folder, name); within.is_valid())
            return target_of(read_metadata_of(within.get()));
        // These errors settle that the link leads nowhere usable; after any other, such as a way
        // that leaves the mount, the whole path is tried again below.
        if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP || errno == EACCES)
            return { Target::Is::Missing };
    }
    return elsewhere(path);
}

Target PathTargets::follow(std::string const& path)
{
    return elsewhere(path);
}

Target PathTargets::elsewhere(std::string const& path)
{
    auto key = DiskKey::of(path);
    if (key.disk() == m_disk && key.walk_on())
        return target_of(path);
    auto& pool = blocking_pool();
    // A disk already found stuck would only make every caller wait out the patience.
    if (pool.stuck_on(key.disk()) > 0)
        return { Target::Is::NotKnown };
    std::size_t ticket = 0;
    {
        std::lock_guard lock(m_answers->mutex);
        ticket = m_answers->targets.size();
        // The slot starts as NotKnown, which is what answer gives if the disk stays silent. It
        // must exist before the call is posted.
        m_answers->targets.emplace_back();
        ++m_answers->pending;
        // Only the first path sent sets the deadline: with a patience of 200 ms, one sent 150 ms
        // later has 50 ms left.
        if (!m_until)
            m_until = Clock::now() + m_patience;
    }
    post_on_disk(pool, std::move(key), [answers = m_answers, ticket, path](Error const* refused) {
        // Looked up before taking the lock, so a frozen disk never holds the mutex.
        auto target = refused ? Target { Target::Is::NotKnown } : target_of(path);
        std::lock_guard lock(answers->mutex);
        answers->targets[ticket] = std::move(target);
        --answers->pending;
        answers->answered.notify_all();
    });
    return { Target::Is::Waiting, std::nullopt, ticket };
}

void PathTargets::wait()
{
    std::unique_lock lock(m_answers->mutex);
    if (m_until)
        m_answers->answered.wait_until(lock, *m_until, [this] { return m_answers->pending == 0; });
}

Target PathTargets::answer(std::size_t ticket) const
{
    std::lock_guard lock(m_answers->mutex);
    return m_answers->targets[ticket];
}

}
