/*
 * Follows reads from BlockingReads through a BlockingWork that only holds them, so the test
 * decides when each ends or is refused. Results and refusals come back through the function given
 * to BlockingReads, which here notes "posted" and runs them at once. After BlockingReads is
 * destroyed, work still held by the other side may end, but must deliver nothing.
 */
#include "shell/hosts/serve/blocking_reads.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using korvel::shell::BlockingWork;
using korvel::shell::serve::BlockingReads;

namespace {

// Keeps the work it is given, to run or refuse when the test says.
struct HeldWork final : BlockingWork {
    // The three lists grow together in run_at, so one index finds the work, the refusal and the
    // path of the same call.
    std::vector<std::function<void()>> works;
    std::vector<std::function<void(std::string)>> refusals;
    std::vector<std::string> paths;
    int computed { 0 };

    void run_at(std::string const& path, std::function<void()> work, std::function<void(std::string)> refused) override
    {
        paths.push_back(path);
        works.push_back(std::move(work));
        refusals.push_back(std::move(refused));
    }
    void compute(std::function<void()> work) override
    {
        ++computed;
        // Runs at once, which is why "columns" is the first result in the log below.
        work();
    }
};

}

TEST(BlockingReads, ReadsGoByTheirPathAndWhatEndsAfterTheHostHasGoneReachesNothing)
{
    // Shared, so that the held functions can still be called after reads has been reset.
    auto work = std::make_shared<HeldWork>();
    std::vector<std::string> loop;
    auto reads = std::make_unique<BlockingReads>(work, [&](std::function<void()> done) {
        loop.push_back("posted");
        done();
    });
    auto job = [&](std::string name) {
        // The name is captured by value, as both functions outlive the call that made them; only
        // the log is shared by reference.
        return [&loop, name](BlockingReads::Deliver const& deliver) { deliver([&loop, name] { loop.push_back(name); }); };
    };
    reads->run_at("/mnt/share/a.png", job("read a"), [&](std::string text) { loop.push_back(text); });
    reads->run_at("/home/b.png", job("read b"), [&](std::string text) { loop.push_back(text); });
    reads->compute(job("columns"));
    EXPECT_EQ(work->paths, (std::vector<std::string> { "/mnt/share/a.png", "/home/b.png" }));
    EXPECT_EQ(work->computed, 1);

    // The second read ends before the first is refused, so the log follows the order of ending,
    // not of asking. Each result comes right after its own "posted".
    work->works[1]();
    work->refusals[0]("The disk holding \u201C/mnt/share/a.png\u201D is not answering");
    EXPECT_EQ(loop, (std::vector<std::string> { "posted", "columns", "posted", "read b", "posted",
                        "The disk holding \u201C/mnt/share/a.png\u201D is not answering" }));

    // The host goes while a read is still under way; it ends later.
    reads->run_at("/mnt/share/c.png", job("read c"), [&](std::string text) { loop.push_back(text); });
    reads.reset();
    // Cleared after the reset, so whatever the late read or refusal might add would show.
    loop.clear();
    work->works[2]();
    work->refusals[2]("late");
    EXPECT_TRUE(loop.empty());
}
