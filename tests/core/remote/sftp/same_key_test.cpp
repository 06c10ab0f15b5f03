/*
 * Runs same_key over pairs of keys, each made of key data and an optional comment. An empty
 * comment counts as known, so it differs from "ann@host", while std::nullopt in the first key
 * leaves the decision to the key data.
 */
#include "core/remote/sftp/auth.h"

#include <gtest/gtest.h>

namespace korvel::remote::sftp {
namespace {

TEST(SameKeyTest, KeyDataAndCommentTextMustBothMatchWhereTheCommentIsKnown)
{
    struct Case {
        PublicKey a;
        PublicKey b;
        bool same;
    };
    Case const cases[] = {
        { { "blob", "ann@host" }, { "blob", "ann@host" }, true },
        { { "blob", "" }, { "blob", "" }, true },
        { { "blob", "" }, { "blob", "ann@host" }, false },
        // A private key file's comment cannot be read: its key data decides.
        { { "blob", std::nullopt }, { "blob", "ann@host" }, true },
        { { "other", std::nullopt }, { "blob", "ann@host" }, false },
        { { "blob", "ann@host" }, { "blob", "bob@host" }, false },
        { { "blob", "ann@host" }, { "other", "ann@host" }, false },
    };
    for (auto const& c : cases) {
        // Shows a missing comment as "(none)", apart from an empty one.
        SCOPED_TRACE(c.a.comment.value_or("(none)") + " / " + c.b.comment.value_or("(none)"));
        EXPECT_EQ(same_key(c.a, c.b), c.same);
    }
}

}
}
