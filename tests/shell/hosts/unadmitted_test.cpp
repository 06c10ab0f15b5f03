/*
 * Exercises the bookkeeping of connections not yet admitted, with callbacks that record a closing
 * in place of real sockets. Adding past a cap closes an older entry through its callback, removing
 * drops an entry silently, and the caps come from the descriptor limit.
 */
#include "shell/hosts/serve/unadmitted.h"

#include <gtest/gtest.h>

#include <vector>

namespace korvel::shell::serve {
namespace {

TEST(UnadmittedConnections, PushesOutTheOldestOfThePeerThenOfAll)
{
    // Four in total, two for one peer.
    UnadmittedConnections waiting(4, 2);
    std::vector<int> closed;
    auto add = [&](int number, char const* peer) { return waiting.add(peer, [&closed, number] { closed.push_back(number); }); };
    add(1, "127.0.0.1");
    add(2, "127.0.0.2");
    add(3, "127.0.0.1");
    // A third of one peer pushes out that peer's oldest, not the oldest of all.
    add(4, "127.0.0.1");
    EXPECT_EQ(closed, std::vector<int>({ 1 }));
    // This makes four waiting (2, 3, 4, 5), so the next add has to push out 2.
    add(5, "127.0.0.3");
    add(6, "127.0.0.4");
    // Past the total the oldest of all goes.
    EXPECT_EQ(closed, std::vector<int>({ 1, 2 }));
    EXPECT_EQ(waiting.size(), 4u);
}

TEST(UnadmittedConnections, AdmittedOnesAreNoLongerCountedOrClosed)
{
    UnadmittedConnections waiting(2, 2);
    int closed = 0;
    auto first = waiting.add("a", [&] { ++closed; });
    waiting.remove(first);
    // Removing the same entry twice must do no harm and must not free a second place.
    waiting.remove(first);
    waiting.add("a", [&] { ++closed; });
    waiting.add("a", [&] { ++closed; });
    EXPECT_EQ(closed, 0);
    EXPECT_TRUE(waiting.close_oldest());
    EXPECT_TRUE(waiting.close_oldest());
    EXPECT_FALSE(waiting.close_oldest());
    EXPECT_EQ(closed, 2);
}

TEST(UnadmittedConnections, CapsFollowTheDescriptorLimit)
{
    // 1024 gives a quarter, 256, and half of that for one peer. The total stops at 512 for huge
    // limits and at 16 for tiny ones.
    EXPECT_EQ(connection_caps(1024).total, 256u);
    EXPECT_EQ(connection_caps(1024).per_peer, 128u);
    EXPECT_EQ(connection_caps(1 << 20).total, 512u);
    EXPECT_EQ(connection_caps(20).total, 16u);
}

}
}
