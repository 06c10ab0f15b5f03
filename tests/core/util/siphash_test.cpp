/*
 * Compares SipHash13 with known values, for input written at once and in pieces.
 */
#include "core/util/siphash.h"

#include <gtest/gtest.h>

#include <string>

namespace korvel {
namespace {

// Reference values: CPython's bytes hash is SipHash-1-3 with zero keys under PYTHONHASHSEED=0.
TEST(SipHash13, MatchesReferenceValues)
{
    auto hash = [](std::string const& bytes) {
        SipHash13 hasher;
        hasher.write(bytes);
        return hasher.finish();
    };
    EXPECT_EQ(hash("a"), 0x407448d2b89b1813ULL);
    EXPECT_EQ(hash("abcdefgh"), 0x3f7b849c0b8e35eaULL);

    // The path has 33 bytes, so the integers start one byte past an 8-byte block boundary and the
    // u64 spans two blocks. In all 33 + 8 + 4 = 45 bytes are hashed.
    SipHash13 pieces;
    pieces.write(std::string("/usr/share/applications/x.desktop"));
    pieces.write_u64(0);
    pieces.write_u32(0);
    EXPECT_EQ(pieces.finish(), 0xbd8f21f207217127ULL);
}

}
}
