// Shares mounted, listed, measured and ejected for real: Samba on 127.0.0.1 and GVfs on a
// private session bus (tests/support/smb_session.h), the questions answered as the page answers
// them, through "remote-prompt" and remote_answer.

#include "app/native/eject.h"
#include "app/native/mount.h"
#include "app/native/gvfs_shares.h"
#include "app/remote/prompter.h"
#include "core/local/list_seam.h"
#include "core/places/places.h"
#include "core/places/volume_watcher.h"
#include "core/util/scope_guard.h"
#include "core/util/path.h"

#include "tests/app/command_harness.h"
#include "tests/support/child_case.h"
#include "tests/support/no_questions.h"
#include "tests/support/smb_session.h"
#include "tests/support/sshd.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

using namespace korvel;
using namespace std::chrono_literals;

namespace {

// GVfs's FUSE daemon drops a share's folder a moment after the unmount has answered.
bool goes_away(std::string const& path)
{
    for (int i = 0; i < 500 && is_folder(path); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return !is_folder(path);
}

// A share's folder as the listing names it, or "" when it is not listed.
std::string volume_name(std::string const& path)
{
    auto until = std::chrono::steady_clock::now() + places::size_deadline;
    for (auto const& volume : places::volumes_from(native::read_mount_list(until))) {
        if (volume.path == path)
            return volume.name;
    }
    return "";
}

class ShareMount : public test::HomeTest {
protected:
    void SetUp() override
    {
        test::HomeTest::SetUp();
        if (auto why = test::SmbSession::why_not(); !why.empty())
            GTEST_SKIP() << "no Samba and GVfs session: " << why;
        session = &test::SmbSession::shared();
        harness.state().servers = std::make_shared<RemoteState>(
            AppPrompter::create(harness.app(), AppPrompter::answer_time, &keyring), std::nullopt, nullptr, &keyring, home());
    }

    void TearDown() override
    {
        // Every test leaves GVfs as it found it: no share mounted, and no share's folder left,
        // which GVfs's FUSE daemon drops only a moment after the unmount has answered.
        if (session) {
            for (auto const& entry : std::filesystem::directory_iterator(session->fuse_root())) {
                auto folder = entry.path().string();
                auto ejected = native::eject_blocking(folder);
                EXPECT_FALSE(ejected.is_error()) << ejected.error().message();
                EXPECT_TRUE(goes_away(folder)) << folder << " stayed after its share was ejected";
            }
        }
        test::HomeTest::TearDown();
    }

    // Starts mount_url and answers its questions with `answer` (given the question and how many
    // came before it) until the command answers.
    test::Answer mount(std::string const& url, std::function<Json(Json const&, std::size_t)> answer)
    {
        auto sink = std::make_shared<test::RecordingSink>();
        EXPECT_TRUE(harness.dispatch("mount_url", { { "url", url } }, sink));
        std::size_t answered = 0;
        auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (sink->count() == 0) {
            if (std::chrono::steady_clock::now() > until) {
                ADD_FAILURE() << "the mount was never answered";
                break;
            }
            auto prompts = questions();
            if (prompts.size() > answered) {
                auto const& question = prompts[answered];
                harness.call("remote_answer", { { "id", question["id"] }, { "answer", answer(question, answered) } });
                ++answered;
                continue;
            }
            // Nothing to do until the next question or the answer: both come from other threads.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return sink->wait();
    }

    std::vector<Json> questions() const
    {
        std::vector<Json> found;
        for (auto const& emitted : harness.app().emitted()) {
            if (emitted.event == "remote-prompt")
                found.push_back(emitted.payload);
        }
        return found;
    }

    Json password(std::string const& secret, bool with_user = true)
    {
        Json answer { { "accept", true }, { "secret", secret } };
        if (with_user)
            answer["user"] = session->user();
        return answer;
    }

    test::EmptyKeyring keyring;
    mutable test::CommandHarness harness;
    test::SmbSession* session { nullptr };
};

}

TEST_F(ShareMount, AGuestShareMountsWithTheAnonymousChoiceAndIsListedMeasuredAndEjected)
{
    std::ofstream(session->guest_folder() + "/notes.txt") << "on the server";
    auto answer = mount(session->url("guestshare/"), [](Json const& question, std::size_t) {
        EXPECT_EQ(question["kind"], "password");
        EXPECT_EQ(question["anonymous"], true);
        return Json { { "accept", true }, { "anonymous", true } };
    });
    ASSERT_TRUE(answer.ok) << answer.value.dump();
    auto folder = session->share_folder("guestshare");
    EXPECT_EQ(answer.value, folder + "/");
    EXPECT_EQ(test::read_file(folder + "/notes.txt"), "on the server");
    std::ofstream(folder + "/copied.txt") << "from korvel";
    EXPECT_EQ(test::read_file(session->guest_folder() + "/copied.txt"), "from korvel");

    EXPECT_EQ(volume_name(folder), "guestshare on 127.0.0.1");
    // The server's sizes, never the FUSE folder's zeros.
    auto places = harness.call("places");
    int listed = 0;
    for (auto const& volume : places.value["volumes"]) {
        if (volume["path"] == folder) {
            ++listed;
            EXPECT_GT(volume["total"].get<std::uint64_t>(), 0u);
            EXPECT_GT(volume["available"].get<std::uint64_t>(), 0u);
        }
    }
    EXPECT_EQ(listed, 1) << places.value.dump();
    auto space = harness.call("disk_space", { { "path", folder + "/notes.txt" } });
    ASSERT_TRUE(space.ok);
    EXPECT_GT(space.value["total"].get<std::uint64_t>(), 0u);
    // GVfs's own folder has no sizes to tell: unknown, not zero.
    auto root = harness.call("disk_space", { { "path", session->fuse_root() } });
    EXPECT_TRUE(root.value["total"].is_null()) << root.value.dump();

    auto ejected = harness.call("eject", { { "path", folder } });
    EXPECT_TRUE(ejected.ok) << ejected.value.dump();
    EXPECT_TRUE(goes_away(folder));
}

TEST_F(ShareMount, APasswordShareAsksAgainAfterAWrongPassword)
{
    std::ofstream(session->secret_folder() + "/private.txt") << "secret";
    auto answer = mount(session->url("secretshare"), [&](Json const& question, std::size_t before) {
        EXPECT_EQ(question["askUser"], true);
        EXPECT_EQ(question["retry"], before > 0);
        EXPECT_EQ(question["host"], "127.0.0.1");
        EXPECT_NE(question["message"].get<std::string>().find("secretshare"), std::string::npos) << question.dump();
        return password(before == 0 ? "wrong" : session->password());
    });
    ASSERT_TRUE(answer.ok) << answer.value.dump();
    EXPECT_EQ(questions().size(), 2u);
    auto folder = session->share_folder("secretshare");
    EXPECT_EQ(answer.value, folder + "/");
    EXPECT_EQ(test::read_file(folder + "/private.txt"), "secret");
}

TEST_F(ShareMount, CancellingTheQuestionAnswersCancelled)
{
    auto answer = mount(session->url("secretshare"), [](Json const&, std::size_t) { return Json { { "accept", false } }; });
    ASSERT_FALSE(answer.ok);
    EXPECT_EQ(answer.value["code"], "cancelled") << answer.value.dump();
    EXPECT_FALSE(is_folder(session->share_folder("secretshare")));
}

TEST_F(ShareMount, AFailedMountSaysWhyInGiosWords)
{
    // A share the server does not have; it lets guests try.
    auto answer = mount(session->url("nosuchshare"), [](Json const&, std::size_t) {
        return Json { { "accept", true }, { "anonymous", true } };
    });
    ASSERT_FALSE(answer.ok);
    EXPECT_EQ(answer.value["code"], "other");
    auto message = answer.value["message"].get<std::string>();
    std::string prefix = "Could not connect to \u201C127.0.0.1\u201D: ";
    ASSERT_EQ(message.substr(0, prefix.size()), prefix) << message;
    auto reason = message.substr(prefix.size());
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(reason.find("gio:"), std::string::npos) << message;
    EXPECT_EQ(reason.find("smb://"), std::string::npos) << message;
}

TEST_F(ShareMount, OneShareWithAndWithoutAUserIsListedUnderTwoNames)
{
    std::string user_url = "smb://" + session->user() + "@127.0.0.1:" + std::to_string(session->port()) + "/secretshare";
    auto with_user = mount(user_url, [&](Json const& question, std::size_t) {
        EXPECT_EQ(question["askUser"], false);
        return password(session->password(), false);
    });
    ASSERT_TRUE(with_user.ok) << with_user.value.dump();
    auto without_user = mount(session->url("secretshare"), [&](Json const&, std::size_t) { return password(session->password()); });
    ASSERT_TRUE(without_user.ok) << without_user.value.dump();
    EXPECT_EQ(volume_name(session->share_folder("secretshare", session->user())), "secretshare on smbu@127.0.0.1");
    EXPECT_EQ(volume_name(session->share_folder("secretshare")), "secretshare on 127.0.0.1");
}

TEST_F(ShareMount, EjectRefusesGvfsOwnFolderAndSharesStayMounted)
{
    auto answer = mount(session->url("guestshare"), [](Json const&, std::size_t) {
        return Json { { "accept", true }, { "anonymous", true } };
    });
    ASSERT_TRUE(answer.ok) << answer.value.dump();
    auto refused = native::eject_blocking(session->fuse_root());
    ASSERT_TRUE(refused.is_error());
    EXPECT_EQ(refused.error().message(), "The disk \u201Cgvfs\u201D couldn\u2019t be ejected. This folder holds every network "
                                         "share of the session; eject the shares one by one.");
    EXPECT_TRUE(is_folder(session->share_folder("guestshare")));
}

TEST_F(ShareMount, TheLetterCaseOfANameChangesOnAShareThatIgnoresCase)
{
    // Samba ignores case, and GVfs's FUSE folder numbers inodes by path: "letter case.txt" and
    // "LETTER CASE.TXT" are one item there under two inode numbers.
    std::ofstream(session->guest_folder() + "/letter case.txt") << "first";
    std::ofstream(session->guest_folder() + "/letter case 2.txt") << "second";
    auto answer = mount(session->url("guestshare"), [](Json const&, std::size_t) {
        return Json { { "accept", true }, { "anonymous", true } };
    });
    ASSERT_TRUE(answer.ok) << answer.value.dump();
    auto folder = session->share_folder("guestshare");
    auto renamed = harness.call("rename", { { "path", folder + "/letter case.txt" }, { "newName", "LETTER CASE.TXT" } });
    ASSERT_TRUE(renamed.ok) << renamed.value.dump();
    EXPECT_EQ(renamed.value["name"], "LETTER CASE.TXT");
    EXPECT_EQ(test::read_file(session->guest_folder() + "/LETTER CASE.TXT"), "first");
    EXPECT_FALSE(std::filesystem::exists(session->guest_folder() + "/letter case.txt"));

    // Another item that the share finds under the new name is still in the way.
    auto refused = harness.call("rename", { { "path", folder + "/LETTER CASE.TXT" }, { "newName", "Letter Case 2.TXT" } });
    ASSERT_FALSE(refused.ok);
    EXPECT_EQ(refused.value["code"], "alreadyExists") << refused.value.dump();
    EXPECT_EQ(test::read_file(session->guest_folder() + "/letter case 2.txt"), "second");
    EXPECT_EQ(test::read_file(session->guest_folder() + "/LETTER CASE.TXT"), "first");
}

TEST_F(ShareMount, ABatchThatChangesOnlyTheLetterCaseRenamesEveryItemOnAShareThatIgnoresCase)
{
    // GVfs gives "a.txt" and "A.txt" two inode numbers there, though they are one item.
    std::filesystem::create_directory(session->guest_folder() + "/casedir");
    for (char const* name : { "a.txt", "b.txt", "c.txt", "notes.TXT" })
        std::ofstream(session->guest_folder() + "/casedir/" + name) << name;
    auto answer = mount(session->url("guestshare"), [](Json const&, std::size_t) {
        return Json { { "accept", true }, { "anonymous", true } };
    });
    ASSERT_TRUE(answer.ok) << answer.value.dump();
    auto folder = session->share_folder("guestshare") + "/casedir";
    Json paths = Json::array({ folder + "/a.txt", folder + "/b.txt", folder + "/c.txt" });
    Json const upper { { "kind", "case" }, { "case", "upper" }, { "scope", "name" } };
    auto preview = harness.call("rename_preview", { { "paths", paths }, { "rule", upper } });
    ASSERT_TRUE(preview.ok) << preview.value.dump();
    for (auto const& row : preview.value)
        EXPECT_TRUE(row["problem"].is_null()) << row.dump();
    auto applied = harness.call("rename_apply", { { "paths", paths }, { "rule", upper } });
    ASSERT_TRUE(applied.ok) << applied.value.dump();
    EXPECT_EQ(applied.value.size(), 3u);
    std::vector<std::string> names;
    for (auto const& item : std::filesystem::directory_iterator(session->guest_folder() + "/casedir"))
        names.push_back(item.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string> { "A.txt", "B.txt", "C.txt", "notes.TXT" }));
    EXPECT_EQ(test::read_file(session->guest_folder() + "/casedir/B.txt"), "b.txt");

    // Another item that the share finds under the new name is in the way, and the preview says so.
    Json const to_notes { { "kind", "replace" }, { "find", "A" }, { "replace", "NOTES" }, { "caseSensitive", true } };
    preview = harness.call("rename_preview", { { "paths", { folder + "/A.txt" } }, { "rule", to_notes } });
    ASSERT_TRUE(preview.ok) << preview.value.dump();
    EXPECT_EQ(preview.value[0]["problem"], "\u201CNOTES.txt\u201D already exists") << preview.value.dump();
    // Without a preview, the refusal names that item as the folder lists it.
    auto refused = harness.call("rename_batch", { { "pairs", Json::array({ Json::array({ folder + "/A.txt", "NOTES.txt" }) }) } });
    ASSERT_FALSE(refused.ok);
    EXPECT_EQ(refused.value["code"], "alreadyExists") << refused.value.dump();
    EXPECT_EQ(refused.value["message"], "\u201C" + folder + "/notes.TXT\u201D already exists") << refused.value.dump();
    EXPECT_EQ(test::read_file(session->guest_folder() + "/casedir/A.txt"), "a.txt");
}

namespace {

// Whether the thread `tid` of this process waits in the kernel for a FUSE server's answer.
bool waits_on_fuse(pid_t tid)
{
    return test::read_file("/proc/self/task/" + std::to_string(tid) + "/wchan") == "request_wait_answer";
}

}

TEST_F(ShareMount, AFrozenShareHoldsNeitherThePlacesNorTheVolumeWatcher)
{
    // GVfs's FUSE daemon serves ten calls at once. With as many held by a frozen share, its whole
    // folder stops answering, the listing of the shares in it included, until the server comes
    // back. Each call here waits in a folder of its own: calls into one folder wait for each other
    // in the kernel, and only the first reaches the daemon.
    constexpr int held_calls = 12;
    for (int i = 0; i < held_calls; ++i)
        std::filesystem::create_directory(session->guest_folder() + "/folder-" + std::to_string(i));
    ASSERT_TRUE(mount(session->url("guestshare"), [](Json const&, std::size_t) {
        return Json { { "accept", true }, { "anonymous", true } };
    }).ok);
    auto frozen = session->share_folder("guestshare");
    for (int i = 0; i < held_calls; ++i)
        ASSERT_TRUE(is_folder(frozen + "/folder-" + std::to_string(i)));
    auto other = session->share_folder_on(session->other_port(), "guestshare");
    places::VolumePoller poller([] { return native::read_mount_list(std::chrono::steady_clock::now() + places::size_deadline); });

    // The share's server stops while programs read the share.
    std::vector<std::thread> readers;
    std::vector<std::atomic<pid_t>> reader_ids(held_calls);
    std::promise<bool> polled;
    auto changed = polled.get_future();
    std::thread poll;
    ASSERT_EQ(::killpg(session->server_group(), SIGSTOP), 0);
    ScopeGuard thaw([&] {
        ::killpg(session->server_group(), SIGCONT);
        for (auto& reader : readers)
            reader.join();
        if (poll.joinable())
            poll.join();
    });
    for (int i = 0; i < held_calls; ++i) {
        readers.emplace_back([&id = reader_ids[i], path = frozen + "/folder-" + std::to_string(i) + "/never-looked-up"] {
            id = static_cast<pid_t>(::gettid());
            struct stat ignored { };
            (void)::stat(path.c_str(), &ignored);
        });
    }
    for (auto until = std::chrono::steady_clock::now() + 20s;
         !std::all_of(reader_ids.begin(), reader_ids.end(), [](auto const& id) { return id && waits_on_fuse(id); });) {
        ASSERT_LT(std::chrono::steady_clock::now(), until) << "the calls into the frozen share never started";
        std::this_thread::sleep_for(10ms);
    }

    // The frozen share's sizes are waited for until their deadline alone.
    auto sink = std::make_shared<test::RecordingSink>();
    ASSERT_TRUE(harness.dispatch("places", Json::object(), sink));
    auto answer = sink->wait(3s);
    ASSERT_TRUE(answer.ok) << answer.value.dump();
    auto volumes = answer.value["volumes"];
    auto listed = std::find_if(volumes.begin(), volumes.end(), [&](Json const& volume) { return volume["path"] == frozen; });
    ASSERT_NE(listed, volumes.end()) << volumes.dump();
    EXPECT_TRUE((*listed)["total"].is_null()) << listed->dump();

    // Another server's share is mounted by another program, and the volume watcher sees it.
    ASSERT_TRUE(test::run_quietly({ "/usr/bin/gio", "mount", "--anonymous", session->url_on(session->other_port(), "guestshare") }));
    poll = std::thread([&] { polled.set_value(poller.poll()); });
    ASSERT_EQ(changed.wait_for(3s), std::future_status::ready) << "the volume watcher waited for the frozen share";
    EXPECT_TRUE(changed.get());
    EXPECT_EQ(std::count(poller.kept().begin(), poller.kept().end(), other), 1);
    auto again = harness.call("places");
    bool measured = false;
    for (auto const& volume : again.value["volumes"]) {
        if (volume["path"] == other)
            measured = volume["total"].is_number() && volume["total"].get<std::uint64_t>() > 0;
    }
    EXPECT_TRUE(measured) << again.value.dump();
}

// In a process of its own, started by ShareListing.AShareWhoseServerDiesMidListingFailsAsAnIoError:
// it ends its Samba server for good.
class ShareMountChild : public ShareMount {
protected:
    void SetUp() override
    {
        if (!test::is_child_case("server-dies"))
            GTEST_SKIP() << "runs in a process of its own for ShareListing.AShareWhoseServerDiesMidListingFailsAsAnIoError";
        ShareMount::SetUp();
    }
    // No share can be ejected from a server that is gone: they go with the session at exit.
    void TearDown() override { test::HomeTest::TearDown(); }
};

TEST_F(ShareMountChild, TheServerDiesMidListing)
{
#ifdef NDEBUG
    GTEST_SKIP() << "the listing's seam is in debug builds only";
#else
    std::filesystem::create_directory(session->guest_folder() + "/many");
    for (int number = 0; number < 300; ++number)
        std::ofstream(session->guest_folder() + "/many/file-" + std::to_string(number));
    auto mounted = mount(session->url("guestshare"), [](Json const&, std::size_t) {
        return Json { { "accept", true }, { "anonymous", true } };
    });
    ASSERT_TRUE(mounted.ok) << mounted.value.dump();
    auto folder = session->share_folder("guestshare") + "/many";
    Json const args { { "path", folder }, { "sort", { { "key", "name" }, { "descending", false }, { "foldersFirst", true } } },
        { "showHidden", false } };
    // The server goes once the names are read and before the items' metadata is, which nothing
    // has read before (the kernel would answer from its cache).
    local_seams::after_names_read = [this](std::string const&) { ::killpg(session->server_group(), SIGKILL); };
    auto listed = harness.call("list_dir", args);
    local_seams::after_names_read = nullptr;
    ASSERT_FALSE(listed.ok) << "listed " << listed.value["entries"].size() << " of 300 items";
    EXPECT_EQ(listed.value["code"], "io") << listed.value.dump();
    EXPECT_TRUE(listed.value["message"].get<std::string>().starts_with(folder + ": ")) << listed.value.dump();
    test::report_child_ran("server-dies");
#endif
}

class ShareListing : public test::HomeTest { };

TEST_F(ShareListing, AShareWhoseServerDiesMidListingFailsAsAnIoError)
{
    if (auto why = test::SmbSession::why_not(); !why.empty())
        GTEST_SKIP() << "no Samba and GVfs session: " << why;
#ifdef NDEBUG
    GTEST_SKIP() << "the listing's seam is in debug builds only";
#endif
    auto ran = temp() / "ran";
    EXPECT_TRUE(test::run_quietly({ test::self_program(), "--gtest_filter=ShareMountChild.TheServerDiesMidListing" },
        test::child_environment("server-dies", ran)));
    EXPECT_EQ(test::read_file(ran), "server-dies");
}
