/*
 * Checks which waiting texts OutgoingQueue merges. A repeated dir-changed event for the same path
 * and a newer job-progress event for the same job do not add an entry, while answers and other
 * events are all kept, even if equal. Merging concerns only what is still waiting, so taking a
 * text out lets the next one like it queue again. The helpers build the JSON texts, and drain
 * empties a queue in order.
 */
#include "shell/hosts/outgoing_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using korvel::shell::OutgoingQueue;

namespace {

std::string event(std::string const& name, std::string const& payload)
{
    // The payload is inserted as it is, so callers pass finished JSON, with quotes around a
    // string.
    return "{\"event\":\"" + name + "\",\"payload\":" + payload + "}";
}

std::string progress(int job, int done)
{
    return event("job-progress", "{\"id\":" + std::to_string(job) + ",\"progress\":{\"doneItems\":" + std::to_string(done) + "}}");
}

std::vector<std::string> drain(OutgoingQueue& queue)
{
    std::vector<std::string> texts;
    while (!queue.empty())
        texts.push_back(queue.take_front());
    return texts;
}

}

TEST(OutgoingQueue, KeepsOneWaitingCopyOfEachNoticeAndEverythingElseInOrder)
{
    auto changed_a = event("dir-changed", "\"/a\"");
    auto changed_b = event("dir-changed", "\"/b\"");
    auto answer = std::string("{\"id\":3,\"ok\":null}");
    auto other = event("job-finished", "{\"id\":1}");
    OutgoingQueue queue;
    // Of these 4000 pushes four texts stay: one for each path and one for each job. The four
    // pushed after the loop make 8.
    for (int i = 0; i < 1000; ++i) {
        queue.push(changed_a);
        queue.push(progress(1, i));
        queue.push(changed_b);
        // Job 12 begins with the same digit as job 1, so the whole id has to be compared.
        queue.push(progress(12, i));
    }
    queue.push(answer);
    queue.push(answer);
    queue.push(other);
    queue.push(other);
    EXPECT_EQ(queue.size(), 8u);
    // The byte count follows the replacement: it holds the size of report 999, not of the shorter
    // report 0 it began with.
    EXPECT_EQ(queue.bytes(), changed_a.size() + changed_b.size() + progress(1, 999).size() + progress(12, 999).size()
            + 2 * answer.size() + 2 * other.size());
    // A newer report takes the place of the waiting one, so the order is that of the first round.
    EXPECT_EQ(drain(queue),
        (std::vector<std::string> {
            changed_a, progress(1, 999), changed_b, progress(12, 999), answer, answer, other, other }));

    // Once a notice has left, the next one is queued again.
    queue.push(changed_a);
    EXPECT_EQ(queue.take_front(), changed_a);
    queue.push(changed_a);
    queue.push(progress(1, 5));
    EXPECT_EQ(queue.take_front(), changed_a);
    // Report 5 is still waiting and becomes 6, keeping its place ahead of changed_a, which left
    // earlier and now joins at the back.
    queue.push(progress(1, 6));
    queue.push(changed_a);
    EXPECT_EQ(drain(queue), (std::vector<std::string> { progress(1, 6), changed_a }));
    EXPECT_EQ(queue.bytes(), 0u);
}

TEST(OutgoingQueue, AJobsFirstAndLastReportsAreNeverMerged)
{
    // As the job thread writes them: the first and last reports have no current item.
    auto report = [](int done, char const* current) {
        return event("job-progress",
            "{\"id\":4,\"progress\":{\"totalBytes\":9,\"doneBytes\":" + std::to_string(done) + ",\"totalItems\":3,\"doneItems\":"
                + std::to_string(done) + ",\"current\":" + current + "}}");
    };
    auto first = report(0, "null");
    auto last = report(3, "null");
    auto finished = event("job-finished", "{\"id\":4}");
    OutgoingQueue queue;
    queue.push(first);
    // These three merge into the last of them, with count 2. The first one has the same counts as
    // the report before the loop, yet must not replace it, because that one's current item is
    // null.
    for (int i = 0; i < 3; ++i)
        queue.push(report(i, "\"/src/f\""));
    queue.push(last);
    queue.push(finished);
    // Six texts went in and four come out; the closing report stays separate, so both it and the
    // one before it reach the page.
    EXPECT_EQ(drain(queue), (std::vector<std::string> { first, report(2, "\"/src/f\""), last, finished }));
}
