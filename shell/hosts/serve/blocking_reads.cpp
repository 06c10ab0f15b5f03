/*
 * Wraps each job with a Deliver that shares ownership of the post function and its mutex. The
 * destructor empties that function, so a job still running can call its Deliver at any later time
 * and finds nothing to post to.
 */
#include "shell/hosts/serve/blocking_reads.h"

#include <cassert>
#include <mutex>

namespace korvel::shell::serve {

struct BlockingReads::Deliver::Shared {
    std::mutex mutex;
    Post post; // None once the reads have been shut down.
};

BlockingReads::BlockingReads(std::shared_ptr<BlockingWork> work, Post post)
    : m_work(std::move(work))
    , m_shared(std::make_shared<Deliver::Shared>())
{
    assert(m_work && "the program gives the hosts its blocking work");
    m_shared->post = std::move(post);
}

BlockingReads::~BlockingReads()
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->post = nullptr;
}

void BlockingReads::Deliver::operator()(std::function<void()> done) const
{
    // The lock is held during the post, so the destructor waits for one under way. The post
    // function must therefore only queue `done`: running it at once would deadlock if it delivered
    // again.
    std::lock_guard lock(m_shared->mutex);
    if (m_shared->post)
        m_shared->post(std::move(done));
}

void BlockingReads::run_at(std::string const& path, Job job, std::function<void(std::string)> refused)
{
    auto deliver = Deliver(m_shared);
    m_work->run_at(
        path, [deliver, job = std::move(job)] { job(deliver); },
        [deliver, refused = std::move(refused)](std::string text) {
            deliver([refused, text = std::move(text)] { refused(text); });
        });
}

void BlockingReads::compute(Job job)
{
    auto deliver = Deliver(m_shared);
    m_work->compute([deliver, job = std::move(job)] { job(deliver); });
}

}
