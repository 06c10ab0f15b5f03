/*
 * Tests the table of terminal sessions directly, with real shells but without commands or
 * channels. Weak pointers show whether the table has let go of a session, and waiting for the
 * child shows that its shell was hung up as a result. A shell ended this way reports 1.
 */
#include "app/terminal/terminals.h"

#include "core/pty/start_shell.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace korvel::test {
namespace {

class TerminalsTest : public HomeTest {
protected:
    pty::StartedShell start()
    {
        pty::ShellStart request;
        request.candidates = { { "/bin/sh", { } } };
        // The environment is given in full, so the shell does not depend on what the test itself
        // was started with.
        request.environment = { "PATH=/usr/bin:/bin", "HOME=" + home() };
        request.working_folder = home();
        auto started = pty::start_shell(request);
        EXPECT_FALSE(started.is_error()) << started.error().message();
        return started.release_value();
    }
};

TEST_F(TerminalsTest, EntersReplacesAndCloses)
{
    Terminals terminals;
    EXPECT_EQ(terminals.take_id(), 1u);
    EXPECT_EQ(terminals.take_id(), 2u);

    auto first = start();
    auto second = start();
    // A weak pointer, so the test does not keep the session alive while it checks who does.
    std::weak_ptr<pty::Pty> first_session = first.pty;
    terminals.enter(7, std::move(first.pty), SessionEnd { });
    EXPECT_EQ(terminals.find(7), first_session.lock());

    // Only possible after the ids wrapped: the older session is released and its shell hung up.
    terminals.enter(7, second.pty, SessionEnd { });
    EXPECT_TRUE(first_session.expired());
    EXPECT_EQ(first.child.wait(), std::optional<int>(1));
    EXPECT_EQ(terminals.find(7), second.pty);

    // The test's share has to go before the close, or the terminal would stay open and the shell
    // would not be hung up.
    second.pty.reset();
    EXPECT_TRUE(terminals.close(7));
    EXPECT_FALSE(terminals.close(7));
    EXPECT_EQ(terminals.find(7), nullptr);
    EXPECT_EQ(second.child.wait(), std::optional<int>(1));
}

TEST_F(TerminalsTest, ASessionWhoseExitWasReportedIsNotEntered)
{
    Terminals terminals;
    auto started = start();
    std::weak_ptr<pty::Pty> session = started.pty;
    // The true marks an exit that was reported before the session could be entered. The table
    // takes the pointer but keeps nothing, so the last share goes and the shell is hung up.
    terminals.enter(3, std::move(started.pty), SessionEnd { true });
    EXPECT_EQ(terminals.find(3), nullptr);
    EXPECT_TRUE(session.expired());
    EXPECT_EQ(started.child.wait(), std::optional<int>(1));
}

}
}
