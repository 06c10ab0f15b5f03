/*
 * Checks the layer between a page's request and a command body: finding the command by its exact
 * name, decoding its arguments with precise refusal texts, and answering once. Most tests send a
 * request through the harness and read the recorded answer. A string means that decoding refused
 * the arguments, and an object with a code means that the command ran and failed. Some tests build
 * the request by hand, where they need to inspect it afterwards or to pass on repeated keys.
 */
#include "tests/app/command_harness.h"

#include "shell/bridge/json_text.h"

#include <set>

using namespace korvel;
using test::refusal_text;

namespace {

// Goes through the shell's own parser, so number forms such as 1.0, 1e3 or a value past u64 reach
// the decoder as they would from a page. Text that does not parse fails the test and yields null,
// since a function with a result cannot use the ASSERT macros.
Json args_from_text(std::string_view text)
{
    auto parsed = shell::parse_json_text(text);
    EXPECT_TRUE(parsed.value.has_value()) << parsed.error;
    return parsed.value.value_or(Json());
}

}

TEST(CommandTable, HoldsFortyEightDistinctNamesWithTheirBodies)
{
    auto table = command_table();
    EXPECT_EQ(table.size(), 48u);
    std::set<std::string_view> names;
    for (auto const& entry : table) {
        SCOPED_TRACE(std::string(entry.name));
        names.insert(entry.name);
        // Names run from 4 to 17 bytes. A new command outside these bounds fails here and needs
        // them widened.
        EXPECT_GE(entry.name.size(), 4u);
        EXPECT_LE(entry.name.size(), 17u);
        // Together these two lines require exactly one body per entry: main for commands that run
        // on the main thread, task for the others.
        EXPECT_EQ(entry.main != nullptr, entry.runs_on == RunsOn::Main);
        EXPECT_EQ(entry.task != nullptr, entry.runs_on != RunsOn::Main);
    }
    // The set drops repeats, so a size equal to the table's shows that no name occurs twice.
    EXPECT_EQ(names.size(), 48u);
}

// The answers and ends of what a page's other requests wait on never wait behind them.
TEST(CommandTable, AnswersClosesAndCancelsRunInPlace)
{
    for (auto name : { "remote_answer", "answer_conflict", "cancel_job", "term_close", "home_dir" })
        EXPECT_TRUE(runs_in_place(name)) << name;
    // The last two are no commands at all: a different case or an empty name gives false, not a
    // near match.
    for (auto name : { "term_write", "list_dir", "read_text", "remote_connect", "Term_close", "" })
        EXPECT_FALSE(runs_in_place(name)) << name;
}

TEST(Dispatch, MatchesNamesExactly)
{
    test::CommandHarness harness;
    // The last name is "term_info" with a zero byte, ten bytes in all. It would match if names
    // were compared as C strings, which end at the zero.
    std::string const names[] = { "List_dir", "list_dir ", "list", "list_dirs", "", "LIST_DIR", std::string("term_info\0", 10) };
    for (auto const& name : names) {
        SCOPED_TRACE(name);
        auto sink = std::make_shared<test::RecordingSink>();
        // Built here and not through harness.dispatch, because the reply and the name must still
        // be at hand after the dispatcher has returned.
        shell::Request request { "main", name, Json::object(), shell::Reply(sink) };
        EXPECT_FALSE(dispatch_command(request, harness.environment()));
        // Untouched, so the shell can still answer "Command {} not found" through it.
        EXPECT_TRUE(request.reply.is_pending());
        // The name is still there too, so it was not moved out while the table was searched.
        EXPECT_EQ(request.key, name);
    }
    auto sink = std::make_shared<test::RecordingSink>();
    // The exact name is taken although its arguments are empty: true means that a command was
    // found, and the refusal comes through the reply.
    EXPECT_TRUE(harness.dispatch("list_dir", Json::object(), sink));
    EXPECT_EQ(refusal_text(sink->wait()), "invalid args `path` for command `list_dir`: command list_dir missing required key path");
}

TEST(Dispatch, MainCommandsAnswerBeforeTheDispatcherReturns)
{
    test::CommandHarness harness;
    auto sink = std::make_shared<test::RecordingSink>();
    ASSERT_TRUE(harness.dispatch("cancel_job", Json { { "id", 3 } }, sink));
    // Read without waiting, since the answer must already be there when dispatch returns.
    EXPECT_EQ(sink->count(), 1u);
}

TEST(Dispatch, WholeNumbersOnly)
{
    test::CommandHarness harness;
    struct Case {
        char const* label;
        char const* args;
        char const* refusal; // Empty when accepted.
    };
    // The largest accepted id is 2^64 - 1. One more no longer fits an integer, so the parser makes
    // it a floating point number and it is refused as such. 1.0 and 1e3 are refused as well
    // although their values are whole, because the written form decides.
    Case const cases[] = {
        { "zero", R"({"id": 0})", "" },
        { "largest u64", R"({"id": 18446744073709551615})", "" },
        { "negative", R"({"id": -1})", "invalid args `id` for command `cancel_job`: invalid value: integer `-1`, expected u64" },
        { "fraction", R"({"id": 1.5})", "invalid args `id` for command `cancel_job`: invalid type: floating point `1.5`, expected u64" },
        { "whole fraction", R"({"id": 1.0})", "invalid args `id` for command `cancel_job`: invalid type: floating point `1.0`, expected u64" },
        { "exponent", R"({"id": 1e3})", "invalid args `id` for command `cancel_job`: invalid type: floating point `1000.0`, expected u64" },
        { "past u64", R"({"id": 18446744073709551616})", "invalid args `id` for command `cancel_job`: invalid type: floating point `1.8446744073709552e+19`, expected u64" },
        { "string", R"({"id": "7"})", "invalid args `id` for command `cancel_job`: invalid type: string \"7\", expected u64" },
        { "null", R"({"id": null})", "invalid args `id` for command `cancel_job`: invalid type: null, expected u64" },
        { "missing", R"({})", "invalid args `id` for command `cancel_job`: command cancel_job missing required key id" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        auto answer = harness.call("cancel_job", args_from_text(c.args));
        // No job has any of these ids, so an accepted id shows as a null answer: cancelling an
        // unknown job is not an error.
        if (*c.refusal == '\0') {
            EXPECT_TRUE(answer.ok);
            EXPECT_TRUE(answer.value.is_null());
        } else {
            EXPECT_EQ(refusal_text(answer), c.refusal);
        }
    }
}

TEST(Dispatch, NarrowWidthsRefuseWhatDoesNotFit)
{
    test::CommandHarness harness;
    // 70000 is above 65535, the largest u16. It is refused and not wrapped round to 4464.
    auto refused = harness.call("term_resize", Json { { "id", 1 }, { "cols", 70000 }, { "rows", 24 } });
    EXPECT_EQ(refusal_text(refused),
        "invalid args `cols` for command `term_resize`: invalid value: integer `70000`, expected u16");
    // Accepted: an id without a session answers null.
    auto widest = harness.call("term_resize", Json { { "id", 4294967295u }, { "cols", 65535 }, { "rows", 1 } });
    // Both numbers are the largest of their width: 2^32 - 1 for the id and 65535 for the columns.
    EXPECT_TRUE(widest.ok);
    EXPECT_EQ(widest.value, Json(nullptr));
    // 2^32 is one too many; cut down to 32 bits it would become 0 and name another session.
    auto id = harness.call("term_close", Json { { "id", 4294967296u } });
    EXPECT_EQ(refusal_text(id),
        "invalid args `id` for command `term_close`: invalid value: integer `4294967296`, expected u32");
}

TEST(Dispatch, FirstRefusedArgumentEndsDecoding)
{
    test::CommandHarness harness;
    // Both are wrong; only the first, in the table's order, is named.
    auto answer = harness.call("term_resize", Json { { "id", -1 }, { "rows", "x" } });
    EXPECT_EQ(refusal_text(answer),
        "invalid args `id` for command `term_resize`: invalid value: integer `-1`, expected u32");
}

TEST(Dispatch, OptionalTextNullAndAbsentAlike)
{
    test::CommandHarness harness;
    auto absent = harness.call("open_settings", Json::object());
    auto null = harness.call("open_settings", Json { { "tab", nullptr } });
    // Compares the two answers with each other, so the test does not depend on what the command
    // replies.
    EXPECT_EQ(absent.value, null.value);
    EXPECT_EQ(refusal_text(harness.call("open_settings", Json { { "tab", 5 } })),
        "invalid args `tab` for command `open_settings`: invalid type: integer `5`, expected a string");
    // An optional argument that is present does not make up for a required one that is absent.
    EXPECT_EQ(refusal_text(harness.call("watch_repo", Json { { "gitDir", "/r/.git" } })),
        "invalid args `pane` for command `watch_repo`: command watch_repo missing required key pane");
    // The other way round is fine: without gitDir the call is accepted.
    EXPECT_TRUE(harness.call("watch_repo", Json { { "pane", "left" } }).value.is_null());
}

TEST(Dispatch, ListsAndPairs)
{
    test::CommandHarness harness;
    // A bad element is reported under the argument's name, without its position in the list.
    EXPECT_EQ(refusal_text(harness.call("compress", Json { { "paths", Json::array({ "/a", 1 }) } })),
        "invalid args `paths` for command `compress`: invalid type: integer `1`, expected a string");
    EXPECT_EQ(refusal_text(harness.call("compress", Json { { "paths", "/a" } })),
        "invalid args `paths` for command `compress`: invalid type: string \"/a\", expected a sequence");
    // An empty list decodes without trouble; the command itself refuses it, hence the object with
    // a code.
    EXPECT_EQ(harness.call("compress", Json { { "paths", Json::array() } }).value,
        Json::parse(R"({"code":"other","message":"Nothing to compress"})"));
    // The first pair is good. The second has one element, and that length is what the message
    // names.
    EXPECT_EQ(refusal_text(harness.call("rename_batch", args_from_text(R"({"pairs": [["/a", "b"], ["/c"]]})"))),
        "invalid args `pairs` for command `rename_batch`: invalid length 1, expected a tuple of size 2");
    auto decoded = harness.call("rename_batch", args_from_text(R"({"pairs": [["/korvel-no-such-item", "b"]]})"));
    // An error from the file system shows that the pairs were decoded and the command ran.
    EXPECT_EQ(decoded.value["code"], "notFound");
}

TEST(Dispatch, ChannelsComeFromTheCallingWindow)
{
    test::CommandHarness harness;
    // The last argument is the calling window, here not the default "main", so a channel opened
    // for the wrong window would be noticed.
    auto opened = harness.call("term_open",
        args_from_text(R"({"cwd": "/", "cols": 80, "rows": 24, "onEvent": {"__channel": 12}})"), "settings");
    EXPECT_TRUE(opened.ok) << opened.value.dump();
    // The first session of a fresh harness has id 1.
    EXPECT_EQ(opened.value, Json(1));
    auto channels = harness.app().channels();
    ASSERT_EQ(channels.size(), 1u);
    EXPECT_EQ(channels[0], std::make_pair(std::string("settings"), std::uint64_t(12)));
    // A bare number is no channel, even the same 12: the object with its marker key is required.
    auto refused = harness.call("term_open", args_from_text(R"({"cwd": "/", "cols": 80, "rows": 24, "onEvent": 12})"));
    EXPECT_EQ(refusal_text(refused),
        "invalid args `onEvent` for command `term_open`: invalid type: integer `12`, expected a channel");
}

TEST(Dispatch, SortSpecForms)
{
    test::CommandHarness harness;
    struct Case {
        char const* label;
        char const* sort;
        char const* problem; // Empty when accepted.
    };
    // A sort is taken as an object or as an array in field order. Unknown keys are ignored, and a
    // key may also be given as an object holding null. When several fields are absent the first is
    // named, as in "missing first", which lacks descending too.
    Case const cases[] = {
        { "object", R"({"key": "name", "descending": false, "foldersFirst": true})", "" },
        { "extra key", R"({"key": "size", "descending": true, "foldersFirst": true, "x": 1})", "" },
        { "array", R"(["modified", false, false])", "" },
        { "unit object", R"({"key": {"kind": null}, "descending": false, "foldersFirst": false})", "" },
        { "missing field", R"({"key": "name", "descending": false})", "missing field `foldersFirst`" },
        { "missing first", R"({"foldersFirst": false})", "missing field `key`" },
        { "capital key", R"({"key": "Name", "descending": false, "foldersFirst": false})",
            "unknown variant `Name`, expected one of `name`, `size`, `modified`, `kind`" },
        { "not a bool", R"({"key": "name", "descending": 0, "foldersFirst": false})",
            "invalid type: integer `0`, expected a boolean" },
        { "short array", R"(["name", false])", "invalid length 2, expected struct SortSpec with 3 elements" },
        { "long array", R"(["name", false, false, false])", "invalid length 4, expected struct SortSpec with 3 elements" },
        { "string", R"("name")", "invalid type: string \"name\", expected struct SortSpec" },
        { "repeated field", R"({"key": "name", "key": "size", "descending": false, "foldersFirst": false})",
            "duplicate field `key`" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        // The sort is joined in as text so that the repeated key reaches the parser; a Json object
        // built here could not hold it twice.
        auto args = args_from_text(std::string(R"({"path": "/nowhere", "showHidden": false, "sort": )") + c.sort + "}");
        auto answer = harness.call("list_dir", args);
        // The folder is not expected to exist, so an accepted sort still ends in an error, but as
        // an object. A decoding refusal would be a string, which is how the two are told apart.
        if (*c.problem == '\0')
            EXPECT_TRUE(answer.value.is_object()) << answer.value.dump();
        else
            EXPECT_EQ(refusal_text(answer), std::string("invalid args `sort` for command `list_dir`: ") + c.problem);
    }
}

TEST(Dispatch, NeverFailingCommandsAnswerTheirValue)
{
    test::CommandHarness harness;
    struct Case {
        char const* name;
        char const* args;
        char const* answer;
    };
    // The id 99 belongs to no job, question or session in a fresh harness, and the watched folder
    // is on a server. These calls still succeed, so a page need not handle an error when it is
    // late.
    Case const cases[] = {
        { "cancel_job", R"({"id": 99})", "null" },
        { "answer_conflict", R"({"id": 99, "decision": {"resolution": "skip"}})", "null" },
        { "remote_answer", R"({"id": 99, "answer": {"accept": false}})", "null" },
        { "watch_dir", R"({"pane": "left", "path": "sftp://host/x"})", "null" },
        { "watch_repo", R"({"pane": "right", "gitDir": null})", "null" },
        { "term_info", R"({"id": 99})", R"({"cwd":null,"idle":null})" },
        { "term_close", R"({"id": 99})", "null" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto answer = harness.call(c.name, args_from_text(c.args));
        EXPECT_TRUE(answer.ok);
        // Compared as text, so the order of cwd and idle counts too.
        EXPECT_EQ(answer.value.dump(), c.answer);
    }
}

TEST(Dispatch, EveryRequestIsAnsweredOnce)
{
    test::CommandHarness harness;
    std::vector<std::shared_ptr<test::RecordingSink>> sinks;
    for (auto const& entry : command_table()) {
        auto sink = std::make_shared<test::RecordingSink>();
        // Empty arguments are enough: a command that needs some is refused and one that needs none
        // runs, and either way an answer is due.
        ASSERT_TRUE(harness.dispatch(std::string(entry.name), Json::object(), sink));
        sinks.push_back(sink);
    }
    // Waits for every first answer before stopping the runtime, so that stopping it cannot cost a
    // request its answer.
    for (auto const& sink : sinks)
        sink->wait();
    // Stopped before counting, so that a task still at work after its first answer has had its
    // chance to give a second.
    harness.runtime().stop();
    for (std::size_t i = 0; i < sinks.size(); ++i) {
        // The sinks were added in table order, so the same index gives the name of the command.
        SCOPED_TRACE(std::string(command_table()[i].name));
        EXPECT_EQ(sinks[i]->count(), 1u);
    }
}

// As the bridge hands them over: the repeated keys beside arguments that hold only the last value.
TEST(Dispatch, ArgumentsGivenTwiceAreRefusedAsRecordFieldsAre)
{
    test::CommandHarness harness;
    struct Case {
        char const* command;
        char const* args;
        char const* refusal;
    };
    Case const cases[] = {
        { "stat", R"({"path": "/", "path": "/etc"})", "invalid args `path` for command `stat`: duplicate field `path`" },
        { "list_dir", R"({"path": "/", "showHidden": false, "sort": {"key": "name", "key": "size", "descending": false, "foldersFirst": false}})",
            "invalid args `sort` for command `list_dir`: duplicate field `key`" },
        { "put_back", R"({"items": [{"original": "/a", "token": "t", "token": "u"}]})",
            "invalid args `items` for command `put_back`: duplicate field `token`" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.args);
        auto message = shell::parse_page_message(c.args);
        ASSERT_TRUE(message.value.has_value());
        // The parsed message shows no sign of the repetition, so the refusal has to come from the
        // list handed over beside it.
        EXPECT_EQ(message.value->dump().find("duplicate"), std::string::npos);
        auto sink = std::make_shared<test::RecordingSink>();
        // The last field carries the repeated keys. The harness's own dispatch does not fill it,
        // so the request is put together here.
        shell::Request request { "main", c.command, std::move(*message.value), shell::Reply(sink), message.repeated };
        ASSERT_TRUE(dispatch_command(request, harness.environment()));
        EXPECT_EQ(refusal_text(sink->wait()), c.refusal);
    }
    // A repeated key that the command does not read is ignored, as in records.
    auto message = shell::parse_page_message(R"({"path": "/", "x": 1, "x": 2})");
    // Only x is repeated. stat reads path alone, so the request goes through and succeeds on the
    // root folder.
    auto sink = std::make_shared<test::RecordingSink>();
    shell::Request request { "main", "stat", std::move(*message.value), shell::Reply(sink), message.repeated };
    ASSERT_TRUE(dispatch_command(request, harness.environment()));
    EXPECT_TRUE(sink->wait().ok);
}
