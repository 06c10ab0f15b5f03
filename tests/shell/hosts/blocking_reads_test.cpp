#include "shell/hosts/serve/blocking_reads.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

using korvel::shell::serve::BlockingReads;
using korvel::shell::serve::ReadLimits;

namespace {

// Reads that hang until let go, counted as they start and end.
struct Hang {
    std::mutex mutex;
    std::condition_variable changed;
    bool let_go { false };
    int started { 0 };
    int ended { 0 };
    bool other_read { false };

    auto job()
    {
        return [this](BlockingReads::Deliver const&) {
            std::unique_lock lock(mutex);
            ++started;
            changed.notify_all();
            changed.wait(lock, [this] { return let_go; });
            ++ended;
            changed.notify_all();
        };
    }

    template<typename Condition>
    bool wait(Condition condition)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(60), condition);
    }
};

}

TEST(BlockingReads, AHungReadHoldsItsOwnThreadAndTheOthersGoOn)
{
    Hang hang;
    BlockingReads reads(ReadLimits { 2, std::chrono::milliseconds(10), 16 }, [](std::function<void()> done) { done(); });
    // Three times the reads that run at once, all hung.
    for (int i = 0; i < 6; ++i)
        reads.run(hang.job());
    ASSERT_TRUE(hang.wait([&] { return hang.started == 6; }));
    reads.run([&](BlockingReads::Deliver const& deliver) {
        deliver([&] {
            std::lock_guard lock(hang.mutex);
            hang.other_read = true;
            hang.changed.notify_all();
        });
    });
    ASSERT_TRUE(hang.wait([&] { return hang.other_read; }));
    {
        std::lock_guard lock(hang.mutex);
        EXPECT_EQ(hang.ended, 0);
    }
    EXPECT_LE(reads.threads(), 16u);

    {
        std::lock_guard lock(hang.mutex);
        hang.let_go = true;
        hang.changed.notify_all();
    }
    ASSERT_TRUE(hang.wait([&] { return hang.ended == 6; }));
    // The threads made for hung reads go once those end; the reads that run at once stay.
    for (int checks = 0; reads.threads() > 2 && checks < 6000; ++checks)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(reads.threads(), 2u);
}
