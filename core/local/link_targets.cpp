/*
 * Finds where links lead without letting a slow disk hold up the listing. follow answers at once
 * where it can; otherwise it posts the look-up and hands out a ticket, an index into the shared
 * targets. Call wait before answer, since a slot not yet filled reads as none. The mutex in
 * m_answers guards the targets, the pending count and also m_until.
 */
#include "core/local/link_targets.h"

#include "core/places/mount_index.h"
#include "core/runtime/disk_call.h"
#include "core/runtime/runtime.h"
#include "core/util/path_walk.h"

#include <cerrno>
#include <utility>

namespace korvel {

namespace {

std::optional<Metadata> target_of(std::string const& path)
{
    auto followed = read_metadata(path, FollowLinks::Yes);
    if (followed.is_error())
        return std::nullopt;
    return followed.release_value();
}

}

LinkTargets::LinkTargets(std::chrono::milliseconds patience)
    : m_disk(BlockingPool::current_disk())
    , m_within_mount(!m_disk.empty() && places::MountIndex::of_process().table()->is_whole_mount(m_disk))
    , m_patience(patience)
    , m_answers(std::make_shared<Answers>())
{
}

LinkTargets::Followed LinkTargets::follow(int folder, char const* name, std::string const& path)
{
    if (m_within_mount) {
        if (auto within = open_within_mount(folder, name); within.is_valid()) {
            auto target = read_metadata_of(within.get());
            return { target.is_error() ? std::nullopt : std::optional(target.release_value()), std::nullopt };
        }
        // These errors settle the link as having no readable target. Any other failure goes on to
        // the look-up by disk below.
        if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP || errno == EACCES)
            return { };
    }
    auto key = DiskKey::of(path);
    if (key.disk() == m_disk && key.walk_on())
        return { target_of(path), std::nullopt };
    auto& pool = blocking_pool();
    // A disk already found stuck would only make every listing wait out the patience.
    if (pool.stuck_on(key.disk()) > 0)
        return { };
    std::size_t ticket = 0;
    {
        std::lock_guard lock(m_answers->mutex);
        // The slot and the pending count are in place before the call is posted, so even an
        // immediate answer finds both. Only the first post sets the deadline: with a patience of 1
        // s, a link sent 0.8 s later gets 0.2 s.
        ticket = m_answers->targets.size();
        m_answers->targets.emplace_back();
        ++m_answers->pending;
        if (!m_until)
            m_until = Clock::now() + m_patience;
    }
    // Captures the shared answers and a copy of the path, not `this`, which may be gone when the
    // call runs. A refused call also lowers `pending`, or wait would sit out its full patience.
    post_on_disk(pool, std::move(key), [answers = m_answers, ticket, path](Error const* refused) {
        auto target = refused ? std::nullopt : target_of(path);
        std::lock_guard lock(answers->mutex);
        answers->targets[ticket] = std::move(target);
        --answers->pending;
        answers->answered.notify_all();
    });
    return { std::nullopt, ticket };
}

void LinkTargets::wait()
{
    std::unique_lock lock(m_answers->mutex);
    // No deadline means that nothing was posted.
    if (m_until)
        m_answers->answered.wait_until(lock, *m_until, [this] { return m_answers->pending == 0; });
}

std::optional<Metadata> LinkTargets::answer(std::size_t ticket) const
{
    std::lock_guard lock(m_answers->mutex);
    // Copied under the lock, as a late call may still be writing the slot.
    return m_answers->targets[ticket];
}

}
