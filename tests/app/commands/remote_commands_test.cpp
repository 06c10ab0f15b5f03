/*
 * Covers the ssh_hosts command, the reader that turns JSON into a PromptAnswer, and the
 * remote_answer command, which passes such an answer to the prompter that asked. The reader is
 * first tested alone, on accepted and refused shapes, and then through the command, where its
 * failure text comes back inside the refusal. JSON texts go through the shell's own parser, so
 * that a key given twice can still be reported.
 */
#include "app/remote/prompt_answer_reader.h"
#include "tests/app/command_harness.h"
#include "tests/support/no_questions.h"
#include "tests/support/temp_dir.h"

#include "shell/bridge/json_text.h"

#include <cstdlib>
#include <filesystem>

using namespace korvel;
using remote::PasswordReply;
using remote::PromptAnswer;

namespace {

// A text that doesn't parse is recorded as a failure and null is returned, so the caller goes on
// without reading an empty optional.
Json parse(std::string_view text)
{
    auto parsed = shell::parse_json_text(text);
    EXPECT_TRUE(parsed.value.has_value()) << parsed.error;
    return parsed.value.value_or(Json());
}

class SshHostsCommand : public test::HomeTest { };

}

TEST_F(SshHostsCommand, ListsEveryAliasWithItsSettings)
{
    // The first User line stands before any Host line and so applies to every host. ssh keeps the
    // first value it finds, which is why "User root" in the included file, read later, must not
    // win for box.
    temp().write_file("home/.ssh/config",
        "User everyone\nInclude conf.d/*\nHost web db\n  HostName %h.example.org\n  Port 2222\n"
        "  IdentityFile ~/.ssh/id_%r\n  IdentitiesOnly yes\n  ProxyCommand ssh -W %h:%p gate\n");
    temp().write_file("home/.ssh/conf.d/box", "Host Box\n  User root\n  ProxyJump none\n");
    test::CommandHarness harness;
    auto answer = harness.call("ssh_hosts");
    ASSERT_TRUE(answer.ok) << answer.value.dump();
    auto home = this->home();
    // The one block "Host web db" gives two entries, and %h becomes the alias in each:
    // web.example.org and db.example.org. In the key path %r becomes the user, giving id_everyone.
    // "Host Box" is listed in lower case with the default port 22, "ProxyJump none" becomes null,
    // and a ProxyCommand is shown by its first word, "ssh".
    EXPECT_EQ(answer.value.dump(),
        R"([{"alias":"box","hostName":"box","user":"everyone","port":22,"identityFiles":[],"identitiesOnly":false,"proxyJump":null},)"
        R"({"alias":"web","hostName":"web.example.org","user":"everyone","port":2222,"identityFiles":[")"
            + home + R"(/.ssh/id_everyone"],"identitiesOnly":true,"proxyJump":"ssh"},)"
        R"({"alias":"db","hostName":"db.example.org","user":"everyone","port":2222,"identityFiles":[")"
            + home + R"(/.ssh/id_everyone"],"identitiesOnly":true,"proxyJump":"ssh"}])");
}

TEST_F(SshHostsCommand, AnswersAnEmptyListWithoutAConfiguration)
{
    test::CommandHarness harness;
    auto answer = harness.call("ssh_hosts");
    ASSERT_TRUE(answer.ok);
    EXPECT_EQ(answer.value, Json::array());

    // The second half runs without HOME and expects an empty list again, which a real
    // configuration at this path could spoil. The skip comes before HOME is unset.
    if (std::filesystem::exists("/.ssh/config"))
        GTEST_SKIP() << "this machine has a /.ssh/config";
    ::unsetenv("HOME");
    answer = harness.call("ssh_hosts");
    ASSERT_TRUE(answer.ok);
    EXPECT_EQ(answer.value, Json::array());
}

TEST(PromptAnswerReader, ReadsObjectsAndArrays)
{
    struct Row {
        char const* json;
        PromptAnswer answer;
    };
    // A null secret reads like a missing one, but an empty string stays a secret of its own.
    // Unknown keys are passed over. Arrays give accept, secret and remember by position, and the
    // later two may be left out.
    Row const rows[] = {
        { R"({"accept": true})", { true, std::nullopt, false } },
        { R"({"accept": false, "secret": "s", "remember": true})", { false, "s", true } },
        { R"({"accept": true, "secret": null, "extra": [1]})", { true, std::nullopt, false } },
        { R"({"accept": true, "secret": ""})", { true, "", false } },
        { R"([true])", { true, std::nullopt, false } },
        { R"([true, "pw"])", { true, "pw", false } },
        { R"([true, null, true])", { true, std::nullopt, true } },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.json);
        auto read = prompt_answer_from_json(parse(row.json));
        ASSERT_FALSE(read.is_problem()) << read.problem().text;
        EXPECT_EQ(read.release_value(), row.answer);
    }
}

TEST(PromptAnswerReader, RefusesOtherShapes)
{
    // Null is refused for remember although it is accepted for secret, and text such as "true" is
    // not converted to a boolean.
    std::pair<char const*, char const*> const rows[] = {
        { R"({})", "missing field `accept`" },
        { R"({"secret": "pw"})", "missing field `accept`" },
        { R"({"accept": "yes"})", "invalid type: string \"yes\", expected a boolean" },
        { R"({"accept": true, "secret": 5})", "invalid type: integer `5`, expected a string" },
        { R"({"accept": true, "remember": null})", "invalid type: null, expected a boolean" },
        { R"({"accept": true, "accept": false})", "duplicate field `accept`" },
        { R"([])", "invalid length 0, expected struct PromptAnswer with 3 elements" },
        { R"([true, null, false, 1])", "invalid length 4, expected fewer elements in array" },
        { R"(["true"])", "invalid type: string \"true\", expected a boolean" },
        { R"(true)", "invalid type: boolean `true`, expected struct PromptAnswer" },
        { R"("x")", "invalid type: string \"x\", expected struct PromptAnswer" },
        { R"(null)", "invalid type: null, expected struct PromptAnswer" },
    };
    for (auto const& [json, problem] : rows) {
        SCOPED_TRACE(json);
        auto read = prompt_answer_from_json(parse(json));
        ASSERT_TRUE(read.is_problem());
        EXPECT_EQ(read.problem().text, problem);
    }
}

TEST(RemoteAnswerCommand, SettlesTheWaitingQuestion)
{
    test::CommandHarness harness;
    test::EmptyKeyring no_keyring;
    auto prompter = AppPrompter::create(harness.app(), AppPrompter::answer_time, &no_keyring);
    harness.state().servers->prompter = prompter;
    // The question is only held here: the same thread has to send the answer below, so waiting
    // first would hold up the answer.
    auto question = prompter->password("bob", "box", false);
    ASSERT_EQ(harness.app().emitted().size(), 1u);
    EXPECT_EQ(harness.app().emitted().front().payload.dump(),
        R"({"kind":"password","id":1,"user":"bob","host":"box","retry":false,"keyring":false})");

    auto refused = harness.call("remote_answer", parse(R"({"id": 1, "answer": {"secret": "pw"}})"));
    EXPECT_EQ(test::refusal_text(refused), "invalid args `answer` for command `remote_answer`: missing field `accept`");
    // An answer that can't be read must leave the question open, so that the correct one sent next
    // can still settle it.
    EXPECT_TRUE(prompter->is_pending(1));

    auto answered = harness.call("remote_answer", parse(R"({"id": 1, "answer": {"accept": true, "secret": "pw", "remember": true}})"));
    EXPECT_TRUE(answered.ok);
    EXPECT_EQ(answered.value, Json(nullptr));
    EXPECT_EQ(std::move(question).wait(), (PasswordReply { "pw", true }));

    // An answer to a settled question (1) or to one never asked (99) still succeeds with null, so
    // a late reply is no error for the interface.
    auto again = harness.call("remote_answer", parse(R"({"id": 1, "answer": [false]})"));
    EXPECT_TRUE(again.ok);
    EXPECT_EQ(again.value, Json(nullptr));
    auto unknown = harness.call("remote_answer", parse(R"({"id": 99, "answer": [true]})"));
    EXPECT_TRUE(unknown.ok);
    EXPECT_EQ(unknown.value, Json(nullptr));
    EXPECT_EQ(prompter->pending_count(), 0u);
}

TEST(RemoteAnswerCommand, AnswersNullWithoutAPrompter)
{
    test::CommandHarness harness;
    auto answered = harness.call("remote_answer", parse(R"({"id": 1, "answer": {"accept": true}})"));
    EXPECT_TRUE(answered.ok);
    EXPECT_EQ(answered.value, Json(nullptr));
}
