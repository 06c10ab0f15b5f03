// Copy and move jobs with a real sshd on 127.0.0.1, started through start_job as the page does.
#include "app/remote/prompter.h"
#include "app/remote/remote_state.h"
#include "core/remote/registry.h"
#include "tests/app/command_harness.h"
#include "tests/support/no_questions.h"
#include "tests/support/sshd.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace korvel {
namespace {

using namespace std::chrono_literals;
using test::Emitted;

int count_of(std::string const& text, std::string const& part)
{
    int count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

class ServerJobsTest : public test::HomeTest {
protected:
    void SetUp() override
    {
        test::HomeTest::SetUp();
        if (!test::Sshd::can_run())
            GTEST_SKIP() << test::Sshd::why_not();
        ::unsetenv("SSH_AUTH_SOCK");
        std::filesystem::create_directories(home() + "/.ssh");
        test::make_key(home() + "/.ssh/id_ed25519");
        ::setenv("USER", "root", 1);
        test::SshdOptions options;
        // Keep this machine's shell start-up files out of the subsystem's shell.
        options.config.push_back("SetEnv SHLVL=1");
        sshd = std::make_unique<test::Sshd>(std::move(options));
        sshd->authorize(home() + "/.ssh/id_ed25519.pub");
        std::ofstream(home() + "/.ssh/known_hosts") << sshd->known_hosts_line();
        std::ofstream(home() + "/.ssh/config") << "Host build\n  HostName 127.0.0.1\n  Port " << sshd->port() << "\n";
        remote::sftp::ConnectLimits limits;
        limits.keyring = &keyring;
        harness.state().servers = std::make_shared<RemoteState>(AppPrompter::create(harness.app()),
            temp() / "cache/remote", remote::sftp_connector(limits), &keyring, home());
    }

    std::string local(std::string const& relative) { return temp() / relative; }
    std::string on_server(std::string const& relative) { return "sftp://root@build" + (temp() / relative); }
    int logins() const { return count_of(sshd->log(), "Accepted publickey"); }

    test::Answer start(Json spec) { return harness.call("start_job", Json { { "spec", std::move(spec) } }); }

    std::vector<Emitted> events_of(std::uint64_t id)
    {
        std::vector<Emitted> out;
        for (auto& event : harness.app().emitted()) {
            if (event.event.starts_with("job-") && event.payload.is_object() && event.payload.value("id", std::uint64_t(0)) == id)
                out.push_back(event);
        }
        return out;
    }

    Json wait_for(std::uint64_t id, std::string const& name)
    {
        auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline) {
            for (auto const& event : events_of(id)) {
                if (event.event == name)
                    return event.payload;
            }
            std::this_thread::sleep_for(5ms);
        }
        ADD_FAILURE() << "no " << name << " for job " << id;
        return Json();
    }

    bool any_job_event()
    {
        for (auto& event : harness.app().emitted()) {
            if (event.event.starts_with("job-"))
                return true;
        }
        return false;
    }

    test::EmptyKeyring keyring;
    std::unique_ptr<test::Sshd> sshd;
    test::CommandHarness harness;
};

TEST_F(ServerJobsTest, StartJobChecksServerJobsBeforeTakingAnId)
{
    temp().write_file("here.txt", "here");
    temp().write_file("there.txt", "there");
    struct Row {
        Json spec;
        char const* code;
        char const* message;
    };
    Row const rows[] = {
        { { { "kind", "trash" }, { "sources", { on_server("there.txt") } } }, "remote",
            "This isn\u2019t available for files on servers yet." },
        { { { "kind", "copy" }, { "sources", Json::array() }, { "destination", on_server("") } }, "other",
            "Nothing to copy, or nowhere to copy it" },
        { { { "kind", "copy" }, { "sources", { local("here.txt"), on_server("there.txt") } }, { "destination", local("") } },
            "other", "Items from different places can\u2019t be copied together" },
        { { { "kind", "copy" }, { "sources", { local("here.txt"), on_server("there.txt") } }, { "destination", on_server("") } },
            "other", "Items from different places can\u2019t be copied together" },
        { { { "kind", "copy" }, { "sources", { "sftp://root:secret@build/x" } }, { "destination", local("") } }, "other",
            "Server locations can\u2019t hold a password. Leave it out, and Korvel asks for it when the server needs one." },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.spec.dump());
        auto answer = start(row.spec);
        ASSERT_FALSE(answer.ok);
        EXPECT_EQ(answer.value, (Json { { "code", row.code }, { "message", row.message } }));
    }
    EXPECT_FALSE(any_job_event());
    // The trash job and the empty copy never reached the server; the two mixed jobs did.
    EXPECT_EQ(logins(), 1);

    // Capitals make a local location, and not an absolute one: refused before any job starts.
    auto local_job = start({ { "kind", "copy" }, { "sources", { "SFTP://build/x" } }, { "destination", local("") } });
    ASSERT_FALSE(local_job.ok);
    EXPECT_EQ(local_job.value["code"], "other");
    EXPECT_FALSE(any_job_event());
}

TEST_F(ServerJobsTest, ACopyFromTheServerAsksAboutAConflictAndCanBeCancelledWhileItAsks)
{
    temp().write_file("served/a.txt", "from the server");
    temp().write_file("served/b.txt", "b");
    temp().write_file("down/a.txt", "local");
    temp().write_file("down/b.txt", "local b");

    auto started = start({ { "kind", "copy" }, { "sources", { on_server("served/a.txt") } }, { "destination", local("down") } });
    ASSERT_TRUE(started.ok) << started.value.dump();
    auto id = started.value.get<std::uint64_t>();
    auto conflict = wait_for(id, "job-conflict");
    EXPECT_EQ(conflict["conflict"]["source"]["path"], on_server("served/a.txt"));
    EXPECT_EQ(conflict["conflict"]["target"]["path"], local("down/a.txt"));
    harness.call("answer_conflict", { { "id", id }, { "decision", { { "resolution", "keepBoth" } } } });
    auto finished = wait_for(id, "job-finished");
    EXPECT_EQ(finished["status"], "done");
    EXPECT_EQ(finished["outcome"]["created"], Json::array({ local("down/a 2.txt") }));
    EXPECT_EQ(test::read_file(local("down/a 2.txt")), "from the server");
    EXPECT_EQ(test::read_file(local("down/a.txt")), "local");

    // A move asked about its conflict ends cancelled when stopped, and the server keeps its file.
    auto moved = start({ { "kind", "move" }, { "sources", { on_server("served/b.txt") } }, { "destination", local("down") } });
    ASSERT_TRUE(moved.ok);
    auto move_id = moved.value.get<std::uint64_t>();
    wait_for(move_id, "job-conflict");
    harness.call("cancel_job", { { "id", move_id } });
    EXPECT_EQ(wait_for(move_id, "job-finished")["status"], "cancelled");
    EXPECT_EQ(test::read_file(local("served/b.txt")), "b");
    // Both jobs shared the one session of the server.
    EXPECT_EQ(logins(), 1);
}

TEST_F(ServerJobsTest, AStopEndsADownloadAtOnceWhileTheServerIsSilent)
{
    temp().write_file("served/big.bin", std::string(64 * 1024 * 1024, 'q'));
    temp().make_dir("down");
    auto started = start({ { "kind", "copy" }, { "sources", { on_server("served/big.bin") } }, { "destination", local("down") } });
    ASSERT_TRUE(started.ok) << started.value.dump();
    auto id = started.value.get<std::uint64_t>();
    // Silent once the first bytes are through, as when the network drops without a reset.
    auto deadline = std::chrono::steady_clock::now() + 30s;
    bool moving = false;
    while (!moving && std::chrono::steady_clock::now() < deadline) {
        for (auto const& event : events_of(id))
            moving = moving || (event.event == "job-progress" && event.payload["progress"]["doneBytes"].get<std::uint64_t>() > 0);
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(moving);
    sshd->freeze_sessions(true);
    harness.call("cancel_job", { { "id", id } });
    // wait_for gives up after 30 s, well before a request's minute without an answer would end.
    auto finished = wait_for(id, "job-finished");
    sshd->freeze_sessions(false);
    EXPECT_EQ(finished["status"], "cancelled");
    EXPECT_TRUE(std::filesystem::is_empty(local("down")));
}

}
}
