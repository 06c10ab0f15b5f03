#include "app/jobs/job_thread.h"
#include "app/jobs/launch_job.h"
#include "core/local/local_fs.h"
#include "tests/app/command_harness.h"
#include "tests/support/temp_dir.h"

#include <dirent.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

namespace korvel {
namespace {

using namespace std::chrono_literals;
using test::Emitted;

class JobCommandsTest : public test::HomeTest {
protected:
    // The events of one job so far.
    std::vector<Emitted> events_of(std::uint64_t id)
    {
        std::vector<Emitted> out;
        for (auto& event : harness.app().emitted()) {
            if (event.payload.is_object() && event.payload.value("id", std::uint64_t(0)) == id)
                out.push_back(event);
        }
        return out;
    }

    // Waits for the job's event of that name; fails the test when it does not come.
    Json wait_for(std::uint64_t id, std::string const& name, std::size_t nth = 1)
    {
        auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline) {
            std::size_t seen = 0;
            for (auto const& event : events_of(id)) {
                if (event.event == name && ++seen == nth)
                    return event.payload;
            }
            std::this_thread::sleep_for(5ms);
        }
        ADD_FAILURE() << "no " << name << " for job " << id;
        return Json();
    }

    std::uint64_t start(Json spec)
    {
        auto answer = harness.call("start_job", Json { { "spec", std::move(spec) } });
        EXPECT_TRUE(answer.ok) << answer.value.dump();
        return answer.ok ? answer.value.get<std::uint64_t>() : 0;
    }

    std::string at(std::string const& relative) { return temp() / relative; }

    test::CommandHarness harness;
};

TEST_F(JobCommandsTest, RunsACopyAndTellsItsWholeLifeInOrder)
{
    temp().write_file("src/a.txt", "alpha");
    temp().make_dir("dst");
    auto first = start({ { "kind", "copy" }, { "sources", { at("src/a.txt") } }, { "destination", at("dst") } });
    EXPECT_EQ(first, 1u);
    auto finished = wait_for(first, "job-finished");
    EXPECT_EQ(finished["status"], "done");
    EXPECT_EQ(finished["outcome"]["created"], Json::array({ at("dst/a.txt") }));
    EXPECT_EQ(test::read_file(at("dst/a.txt")), "alpha");

    auto events = events_of(first);
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events.front().event, "job-started");
    EXPECT_EQ(events.front().payload.dump(),
        Json({ { "id", 1 }, { "kind", "copy" }, { "sources", { at("src/a.txt") } }, { "destination", at("dst") } }).dump());
    EXPECT_EQ(events[1].event, "job-progress");
    EXPECT_EQ(events.back().event, "job-finished");

    // A copy without sources still runs, and the next job takes the next id.
    auto second = start({ { "kind", "copy" }, { "sources", Json::array() } });
    EXPECT_EQ(second, 2u);
    EXPECT_EQ(wait_for(second, "job-finished")["error"], "No destination folder was given");
}

TEST_F(JobCommandsTest, AsksAboutAConflictAndKeepsBothWhenAnswered)
{
    temp().write_file("src/a.txt", "new");
    temp().write_file("dst/a.txt", "old");
    auto id = start({ { "kind", "copy" }, { "sources", { at("src/a.txt") } }, { "destination", at("dst") } });
    auto conflict = wait_for(id, "job-conflict");
    EXPECT_EQ(conflict["conflict"]["source"]["path"], at("src/a.txt"));
    EXPECT_EQ(conflict["conflict"]["target"]["path"], at("dst/a.txt"));

    // The job's thread carries its name while it waits.
    bool named = false;
    for (auto const& task : std::filesystem::directory_iterator("/proc/self/task"))
        named = named || test::read_file(task.path() / "comm") == "korvel-job-" + std::to_string(id) + "\n";
    EXPECT_TRUE(named);

    auto answer = harness.call("answer_conflict", { { "id", id }, { "decision", { { "resolution", "keepBoth" } } } });
    EXPECT_TRUE(answer.ok);
    auto finished = wait_for(id, "job-finished");
    EXPECT_EQ(finished["status"], "done");
    EXPECT_EQ(finished["outcome"]["created"], Json::array({ at("dst/a 2.txt") }));
    EXPECT_EQ(test::read_file(at("dst/a.txt")), "old");
    EXPECT_EQ(test::read_file(at("dst/a 2.txt")), "new");
}

TEST_F(JobCommandsTest, CancelWakesAJobThatWaitsForAnAnswer)
{
    temp().write_file("src/a.txt", "new");
    temp().write_file("dst/a.txt", "old");
    auto id = start({ { "kind", "move" }, { "sources", { at("src/a.txt") } }, { "destination", at("dst") } });
    wait_for(id, "job-conflict");
    EXPECT_TRUE(harness.call("cancel_job", { { "id", id } }).ok);
    auto finished = wait_for(id, "job-finished");
    EXPECT_EQ(finished.dump(), Json({ { "id", id }, { "status", "cancelled" }, { "error", nullptr }, { "outcome", nullptr } }).dump());
    EXPECT_EQ(test::read_file(at("src/a.txt")), "new");

    // Ended and unknown jobs answer null and change nothing.
    EXPECT_TRUE(harness.call("cancel_job", { { "id", id } }).ok);
    EXPECT_TRUE(harness.call("answer_conflict", { { "id", 99 }, { "decision", { "skip" } } }).ok);
}

TEST_F(JobCommandsTest, AtExitEveryJobIsCancelledAndWaitedFor)
{
    temp().write_file("src/a.txt", "new");
    temp().write_file("dst/a.txt", "old");
    auto id = start({ { "kind", "copy" }, { "sources", { at("src/a.txt") } }, { "destination", at("dst") } });
    wait_for(id, "job-conflict");
    EXPECT_TRUE(harness.state().jobs->cancel_all_and_wait(10s));
    EXPECT_EQ(events_of(id).back().payload["status"], "cancelled");
}

TEST_F(JobCommandsTest, AJobGivenItsSidesRunsAsATransferAndAsksOnItsOwnThread)
{
    temp().write_file("src/a.txt", "new");
    temp().write_file("dst/a.txt", "old");
    transfer::Sides sides { std::make_shared<LocalFs>(), std::make_shared<LocalFs>(), false, false, { } };
    ops::JobSpec spec { ops::JobKind::Copy, { at("src/a.txt") }, at("dst"), ops::ConflictPolicy::Ask };
    auto launched = launch_job(harness.app(), harness.state().jobs, spec, std::move(sides));
    ASSERT_TRUE(std::holds_alternative<std::uint64_t>(launched));
    auto id = std::get<std::uint64_t>(launched);
    auto conflict = wait_for(id, "job-conflict");
    EXPECT_EQ(conflict["conflict"]["target"]["path"], at("dst/a.txt"));
    harness.call("answer_conflict", { { "id", id }, { "decision", { { "resolution", "keepBoth" } } } });
    auto finished = wait_for(id, "job-finished");
    EXPECT_EQ(finished["status"], "done");
    EXPECT_EQ(finished["outcome"]["created"], Json::array({ at("dst/a 2.txt") }));
    EXPECT_EQ(test::read_file(at("dst/a 2.txt")), "new");
}

TEST(JobThreadName, FitsTheFifteenBytesOfALinuxThreadName)
{
    EXPECT_EQ(job_thread_name(1), "korvel-job-1");
    EXPECT_EQ(job_thread_name(9999), "korvel-job-9999");
    EXPECT_EQ(job_thread_name(12345), "korvel-job-1234");
    EXPECT_EQ(job_thread_name(18446744073709551615u).size(), 15u);
}

TEST_F(JobCommandsTest, JobsOnServersAreRefusedBeforeTakingAnId)
{
    struct Row {
        Json spec;
        char const* code;
        char const* message;
    };
    Row const rows[] = {
        { { { "kind", "delete" }, { "sources", { "sftp://host/a" } } }, "remote", "This isn\u2019t available for files on servers yet." },
        { { { "kind", "trash" }, { "sources", { "sftp://host/a" } } }, "remote", "This isn\u2019t available for files on servers yet." },
        { { { "kind", "copy" }, { "sources", Json::array() }, { "destination", "sftp://host/d" } }, "other", "Nothing to copy, or nowhere to copy it" },
        // Refused before any connection: a location must not carry a password.
        { { { "kind", "copy" }, { "sources", { "sftp://ann:pw@host/a" } }, { "destination", at("d") } }, "other",
            "Server locations can\u2019t hold a password. Leave it out, and Korvel asks for it when the server needs one." },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.spec.dump());
        auto answer = harness.call("start_job", { { "spec", row.spec } });
        ASSERT_FALSE(answer.ok);
        EXPECT_EQ(answer.value.dump(), Json({ { "code", row.code }, { "message", row.message } }).dump());
    }
    EXPECT_TRUE(harness.app().emitted().empty());
    // A capital prefix is no server.
    temp().make_dir("d");
    auto id = start({ { "kind", "copy" }, { "sources", Json::array() }, { "destination", at("d") } });
    EXPECT_EQ(id, 1u);
}

TEST_F(JobCommandsTest, NamesThatAreNotUtf8AreCopiedRenamedTrashedAndPutBackByTheirShownNames)
{
    temp().write_file("src/\xFF", "ff");
    temp().make_dir("src/\xFE\xFD");
    temp().write_file("src/\xFE\xFD/inner", "in");
    temp().make_dir("dst");
    // What the listing shows, and so what the interface sends back.
    auto file = at("src/\uFFFD");
    auto folder = at("src/\uFFFD\uFFFD");

    auto stat = harness.call("stat", { { "path", file } });
    ASSERT_TRUE(stat.ok) << stat.value.dump();
    EXPECT_EQ(stat.value["size"], 2);
    auto opened = harness.call("list_dir", { { "path", folder }, { "sort", { { "key", "name" }, { "descending", false }, { "foldersFirst", false } } }, { "showHidden", false } });
    ASSERT_TRUE(opened.ok) << opened.value.dump();
    ASSERT_EQ(opened.value["entries"].size(), 1u);

    auto copy = start({ { "kind", "copy" }, { "sources", { file, folder } }, { "destination", at("dst") } });
    EXPECT_EQ(wait_for(copy, "job-finished")["status"], "done");
    EXPECT_EQ(test::read_file(at("dst/\xFF")), "ff");
    EXPECT_EQ(test::read_file(at("dst/\xFE\xFD/inner")), "in");

    auto renamed = harness.call("rename", { { "path", at("dst/\uFFFD") }, { "newName", "ff.txt" } });
    ASSERT_TRUE(renamed.ok) << renamed.value.dump();
    EXPECT_EQ(test::read_file(at("dst/ff.txt")), "ff");

    auto trash = start({ { "kind", "trash" }, { "sources", { file, folder } } });
    auto finished = wait_for(trash, "job-finished");
    EXPECT_EQ(finished["status"], "done");
    auto trashed = finished["outcome"]["trashed"];
    ASSERT_EQ(trashed.size(), 2u) << finished.dump();
    EXPECT_FALSE(std::filesystem::exists(at("src/\xFF")));
    auto put_back = harness.call("put_back", { { "items", trashed } });
    ASSERT_TRUE(put_back.ok) << put_back.value.dump();
    EXPECT_EQ(put_back.value, Json::array());
    EXPECT_EQ(test::read_file(at("src/\xFF")), "ff");
    EXPECT_EQ(test::read_file(at("src/\xFE\xFD/inner")), "in");
}

TEST_F(JobCommandsTest, PutBackAnswersTheItemsThatDidNotComeBack)
{
    EXPECT_EQ(harness.call("put_back", { { "items", Json::array() } }).value, Json::array());

    temp().write_file("a.txt", "a");
    auto id = start({ { "kind", "trash" }, { "sources", { at("a.txt") } } });
    auto trashed = wait_for(id, "job-finished")["outcome"]["trashed"];
    ASSERT_EQ(trashed.size(), 1u);
    Json gone = { { "original", at("gone.txt") }, { "token", home() + "/.local/share/Trash/files/gone.txt" } };
    auto answer = harness.call("put_back", { { "items", { gone, trashed[0] } } });
    ASSERT_TRUE(answer.ok) << answer.value.dump();
    ASSERT_EQ(answer.value.size(), 1u);
    EXPECT_EQ(answer.value[0]["path"], at("gone.txt"));
    EXPECT_EQ(test::read_file(at("a.txt")), "a");
    // Its record goes after the answer.
    auto record = home() + "/.local/share/Trash/info/a.txt.trashinfo";
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::filesystem::exists(record) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    EXPECT_FALSE(std::filesystem::exists(record));

    auto refused = harness.call("put_back", { { "items", { { { "original", "/x" } } } } });
    EXPECT_NE(test::refusal_text(refused).find("token"), std::string::npos) << refused.value.dump();
}

}
}
