#include "core/remote/sftp/auth.h"

#include <gtest/gtest.h>

namespace korvel::remote::sftp {
namespace {

TEST(SameKeyTest, KeyDataAndCommentTextMustBothMatch)
{
    struct Case {
        PublicKey a;
        PublicKey b;
        bool same;
    };
    Case const cases[] = {
        { { "blob", "ann@host" }, { "blob", "ann@host" }, true },
        { { "blob", std::nullopt }, { "blob", std::nullopt }, true },
        { { "blob", std::nullopt }, { "blob", "" }, true },
        { { "blob", std::nullopt }, { "blob", "ann@host" }, false },
        { { "blob", "ann@host" }, { "blob", std::nullopt }, false },
        { { "blob", "ann@host" }, { "blob", "bob@host" }, false },
        { { "blob", "ann@host" }, { "other", "ann@host" }, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.a.comment.value_or("(none)") + " / " + c.b.comment.value_or("(none)"));
        EXPECT_EQ(same_key(c.a, c.b), c.same);
    }
}

}
}
