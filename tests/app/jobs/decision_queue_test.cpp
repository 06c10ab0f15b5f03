#include "app/jobs/decision_queue.h"

#include <gtest/gtest.h>
#include <thread>

namespace korvel {
namespace {

using ops::Resolution;

TEST(DecisionQueue, AnswersCountOnlyWhileAQuestionWaits)
{
    DecisionQueue queue;
    // Before any question: a stray answer is dropped, a cancel is kept.
    queue.offer({ Resolution::Replace, false });
    queue.begin_question();
    // Two answers to one question: only the first counts.
    queue.offer({ Resolution::Skip, false });
    queue.offer({ Resolution::Replace, false });
    auto first = queue.wait();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->resolution, Resolution::Skip);

    // The next question sees nothing left over from the last one.
    queue.offer({ Resolution::Replace, false });
    queue.begin_question();
    queue.offer({ Resolution::KeepBoth, true });
    auto second = queue.wait();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->resolution, Resolution::KeepBoth);
    EXPECT_TRUE(second->apply_to_all);
}

TEST(DecisionQueue, ACancelIsKeptAndClosingWakesAWaiter)
{
    DecisionQueue queue;
    queue.offer({ Resolution::Cancel, false });
    queue.begin_question();
    auto cancelled = queue.wait();
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(cancelled->resolution, Resolution::Cancel);

    queue.begin_question();
    std::thread closer([&] { queue.close(); });
    EXPECT_FALSE(queue.wait());
    closer.join();
}

}
}
