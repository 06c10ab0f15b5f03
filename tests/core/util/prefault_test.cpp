#include "core/util/prefault.h"

#include <gtest/gtest.h>

#include <string>

using namespace korvel;

TEST(Prefault, LeavesWhatTheBlockHoldsAsItIs)
{
    // A block half written and half fresh, at an address that is no page boundary.
    std::string text;
    text.reserve(12 << 20);
    for (std::size_t index = 0; index < (6u << 20); ++index)
        text.push_back(static_cast<char>('a' + index % 26));
    auto before = text;
    prefault(text.data() + 1, text.capacity() - 1);
    EXPECT_EQ(text, before);
    text.append(6 << 20, 'z');
    EXPECT_EQ(text.substr(0, before.size()), before);
    EXPECT_EQ(text.find_first_not_of('z', before.size()), std::string::npos);
}
