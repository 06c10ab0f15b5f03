// Trees far deeper than any path the system takes (archives and hostile shares make them): every
// walk of the engine goes through them by descriptors, under the usual descriptor limit too.
#include "core/create/folder_size.h"
#include "core/ops/run.h"

#include "tests/core/ops/test_reporter.h"
#include "tests/support/other_device.h"
#include "core/util/fd.h"
#include "tests/support/temp_dir.h"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel::ops {
namespace {

using korvel::test::OtherDevice;
using korvel::test::read_file;
using testing::TestReporter;

constexpr char const* leaf_text = "end";

// `depth` folders named "d" below `root`, each inside the one before, with a file "leaf" in the
// deepest. Made by descriptors, since the paths outgrow PATH_MAX.
void make_chain(std::string const& root, int depth)
{
    ASSERT_EQ(::mkdir(root.c_str(), 0755), 0);
    Fd folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder);
    for (int level = 0; level < depth; ++level) {
        ASSERT_EQ(::mkdirat(folder.get(), "d", 0755), 0);
        folder = Fd(::openat(folder.get(), "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(folder);
    }
    Fd leaf(::openat(folder.get(), "leaf", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    ASSERT_TRUE(leaf);
    ASSERT_EQ(::write(leaf.get(), leaf_text, 3), 3);
}

// How many folders deep the chain below `root` goes, or -1 when its leaf is missing or wrong.
int chain_depth(std::string const& root)
{
    Fd folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder)
        return -1;
    int depth = 0;
    while (true) {
        Fd below(::openat(folder.get(), "d", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!below)
            break;
        folder = std::move(below);
        ++depth;
    }
    Fd leaf(::openat(folder.get(), "leaf", O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    char text[8] { };
    if (!leaf || ::read(leaf.get(), text, sizeof text) != 3 || std::string(text) != leaf_text)
        return -1;
    return depth;
}

bool exists(std::string const& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Removes what is left of a chain, so that the temporary folder's own removal meets no deep tree.
void remove_chain(std::string const& root)
{
    Fd folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder)
        return;
    int depth = 0;
    while (Fd below { ::openat(folder.get(), "d", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) }) {
        folder = std::move(below);
        ++depth;
    }
    ::unlinkat(folder.get(), "leaf", 0);
    for (; depth > 0; --depth) {
        folder = Fd(::openat(folder.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ::unlinkat(folder.get(), "d", AT_REMOVEDIR);
    }
}

// The usual soft limit of a desktop session, for the whole test.
class DeepTreeTest : public korvel::test::HomeTest {
protected:
    void SetUp() override
    {
        korvel::test::HomeTest::SetUp();
        ::getrlimit(RLIMIT_NOFILE, &m_saved);
        rlimit limited = m_saved;
        limited.rlim_cur = 1024;
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limited), 0);
    }
    void TearDown() override
    {
        ::setrlimit(RLIMIT_NOFILE, &m_saved);
        korvel::test::HomeTest::TearDown();
    }
    Result<Outcome> run_job(JobKind kind, std::string const& source, std::optional<std::string> destination,
        ConflictPolicy policy = ConflictPolicy::Ask)
    {
        JobSpec spec { kind, { source }, std::move(destination), policy };
        return run(spec, cancel, reporter);
    }
    std::string at(std::string const& relative) { return temp() / relative; }

    std::atomic<bool> cancel { false };
    TestReporter reporter;

private:
    rlimit m_saved { };
};

TEST_F(DeepTreeTest, EveryWalkGoesThroughAnyDepth)
{
    OtherDevice other;
    ASSERT_TRUE(other.usable());
    temp().make_dir("copies");
    temp().make_dir("replaced");
    for (int depth : { 5000, 20000, 40000 }) {
        SCOPED_TRACE("depth " + std::to_string(depth));
        make_chain(at("tree"), depth);

        auto size = create::folder_size(at("tree"));
        ASSERT_OK(size);
        EXPECT_EQ(size.value().folders, static_cast<std::uint64_t>(depth));
        EXPECT_EQ(size.value().files, 1u);
        EXPECT_EQ(size.value().bytes, 3u);

        auto copied = run_job(JobKind::Copy, at("tree"), at("copies"));
        ASSERT_OK(copied);
        EXPECT_TRUE(copied.value().errors.empty()) << copied.value().errors[0].message.substr(0, 200);
        EXPECT_EQ(chain_depth(at("copies/tree")), depth);
        EXPECT_EQ(reporter.reports.back().done_items, static_cast<std::uint64_t>(depth) + 2);

        std::ofstream(at("replaced/tree")) << "a file in the way";
        auto replaced = run_job(JobKind::Copy, at("tree"), at("replaced"), ConflictPolicy::Replace);
        ASSERT_OK(replaced);
        EXPECT_TRUE(replaced.value().errors.empty());
        EXPECT_EQ(chain_depth(at("replaced/tree")), depth);

        // Onto the copy: a merge that goes all the way down and asks about the leaf.
        reporter.answers = { { false, Resolution::Skip } };
        auto merged = run_job(JobKind::Copy, at("tree"), at("copies"));
        ASSERT_OK(merged);
        EXPECT_EQ(merged.value().skipped, 1u);
        EXPECT_EQ(reporter.questions.size(), 1u);
        reporter.questions.clear();

        auto moved = run_job(JobKind::Move, at("tree"), other.path());
        ASSERT_OK(moved);
        EXPECT_TRUE(moved.value().errors.empty());
        EXPECT_EQ(chain_depth(other / "tree"), depth);
        EXPECT_FALSE(exists(at("tree")));

        for (auto const& item : { other / "tree", at("copies/tree"), at("replaced/tree") }) {
            auto deleted = run_job(JobKind::Delete, item, std::nullopt);
            ASSERT_OK(deleted);
            EXPECT_TRUE(deleted.value().errors.empty());
            EXPECT_FALSE(exists(item));
            EXPECT_EQ(reporter.reports.back().done_items, reporter.reports.back().total_items);
        }
        for (auto const& left : { at("tree"), other / "tree", at("copies/tree"), at("replaced/tree") }) {
            remove_chain(left);
            ::rmdir(left.c_str());
            ::unlink(left.c_str());
        }
    }
}

}
}
