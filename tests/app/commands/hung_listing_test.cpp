// Listings of a folder whose open the kernel holds, as it holds a listing of a frozen network
// share: each holds one thread of the blocking pool, and however many there are, the commands
// that need the pool still answer.

#include "core/runtime/runtime.h"

#include "tests/app/command_harness.h"
#include "tests/support/fanotify_gate.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace korvel;

namespace {

Json list_args(std::string const& path)
{
    return Json { { "path", path }, { "sort", { { "key", "name" }, { "descending", false }, { "foldersFirst", true } } },
        { "showHidden", false } };
}

class HungListing : public test::HomeTest {
protected:
    test::CommandHarness harness;
};

}

TEST_F(HungListing, MoreHungListingsThanThePoolHasThreadsLeaveEveryOtherCommandAnswering)
{
    temp().make_dir("frozen");
    temp().write_file("frozen/inside.txt", "in");
    temp().make_dir("free");
    temp().write_file("free/notes.txt", "notes");
    std::string why;
    auto gate = test::FanotifyGate::hold_opens(temp() / "frozen", why);
    if (!gate)
        GTEST_SKIP() << "fanotify is unavailable: " << why;

    // More than the pool keeps threads for its work: without others to stand in for them, the
    // pool would have none left.
    auto hung_count = blocking_pool().shape().size + 2;
    std::vector<std::shared_ptr<test::RecordingSink>> hung;
    for (std::size_t index = 0; index < hung_count; ++index) {
        hung.push_back(std::make_shared<test::RecordingSink>());
        ASSERT_TRUE(harness.dispatch("list_dir", list_args(temp() / "frozen"), hung.back()));
    }
    ASSERT_TRUE(gate->wait_until_held(hung_count)) << "not every listing reached the kernel";

    auto listed = harness.call("list_dir", list_args(temp() / "free"));
    ASSERT_TRUE(listed.ok) << listed.value.dump();
    EXPECT_EQ(listed.value["entries"].size(), 1u);
    auto stat = harness.call("stat", { { "path", temp() / "free/notes.txt" } });
    EXPECT_TRUE(stat.ok) << stat.value.dump();
    auto text = harness.call("read_text", { { "path", temp() / "free/notes.txt" }, { "maxBytes", 100 } });
    EXPECT_TRUE(text.ok) << text.value.dump();
    EXPECT_EQ(text.value["text"], "notes");
    for (auto const& sink : hung)
        EXPECT_EQ(sink->count(), 0u) << "a held listing answered";
    EXPECT_LE(blocking_pool().thread_count(), blocking_pool().shape().limit);

    gate->release();
    for (auto const& sink : hung) {
        auto answer = sink->wait();
        ASSERT_TRUE(answer.ok) << answer.value.dump();
        EXPECT_EQ(answer.value["entries"].size(), 1u);
    }
}
