#include "core/util/thread_set.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>

using namespace korvel;
using namespace std::chrono_literals;

TEST(ThreadSet, JoinsOnlyOnceEveryBodyHasReturnedAndReleasedWhatItHeld)
{
    ThreadSet threads;
    std::promise<void> release;
    auto released = release.get_future().share();
    auto held = std::make_shared<int>(7);
    std::weak_ptr<int> watched = held;
    threads.start([released, held = std::move(held)] { released.wait(); });

    // The body waits for the test: the wait runs out with the thread still there.
    EXPECT_FALSE(threads.join_all(50ms));
    EXPECT_EQ(threads.running(), 1u);
    release.set_value();
    EXPECT_TRUE(threads.join_all(30s));
    EXPECT_EQ(threads.running(), 0u);
    // The body's captures went before the thread counted as returned.
    EXPECT_TRUE(watched.expired());
}
