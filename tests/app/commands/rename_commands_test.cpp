/*
 * Drives the rename, rename_preview, rename_apply and rename_batch commands against real files in
 * a temporary folder. Each test sends JSON arguments through the harness, then compares the answer
 * and looks at what the disk holds. Because files are mostly created with their own name as
 * content, reading one back shows which file ended up under a name. Undo is tested the way the
 * interface does it, by sending the answered paths back with the old names.
 */
#include "tests/app/command_harness.h"
#include "tests/support/temp_dir.h"

#include "shell/bridge/json_text.h"

#include <filesystem>
#include <unistd.h>

using namespace korvel;
using test::refusal_text;

namespace {

class RenameCommands : public ::testing::Test {
protected:
    // The content is the name the file was created with, so it still identifies the file after a
    // rename. The full path is returned, ready to be used as an argument.
    std::string file(char const* name)
    {
        m_temp.write_file(name, name);
        return m_temp / name;
    }

    test::CommandHarness m_harness;
    test::TempDir m_temp;
};

// [[path, new name], ...]; braces alone would make an object of two-element lists.
Json pairs(std::initializer_list<std::pair<std::string, std::string>> list)
{
    auto out = Json::array();
    for (auto const& [path, name] : list)
        out.push_back(Json::array({ path, name }));
    return out;
}

// Start and step default to 1, so items become 1, 2 and so on in the order of the request, and the
// extension stays: the first .txt path becomes 1.txt.
Json const numbered = Json::parse(R"({"kind": "format", "pattern": "{n}"})");

}

TEST_F(RenameCommands, PreviewRowsInRequestOrder)
{
    auto a = file("a.txt");
    auto b = file("b.txt");
    // The three strings in braces make a JSON array, which is the positional form of a rule: kind,
    // find, replace.
    auto answer = m_harness.call("rename_preview", Json { { "paths", { b, a } }, { "rule", { "replace", "a", "b" } } });
    ASSERT_TRUE(answer.ok) << answer.value.dump();
    // Replacing "a" by "b" leaves b.txt alone and turns a.txt into b.txt, so the two collide. The
    // preview still succeeds and puts the problem on the row that would change, not on the one
    // that keeps its name.
    auto expected = Json::array({
        Json { { "path", b }, { "name", "b.txt" }, { "newName", "b.txt" }, { "problem", nullptr } },
        Json { { "path", a }, { "name", "a.txt" }, { "newName", "b.txt" }, { "problem", "another item gets the same name" } },
    });
    EXPECT_EQ(answer.value.dump(), expected.dump());
}

TEST_F(RenameCommands, ApplyAndUndoThroughTheBatch)
{
    auto two = file("2.txt");
    auto one = file("1.txt");
    // 2.txt comes first and gets number 1, while 1.txt gets number 2. The two files trade names,
    // so each target is taken when the batch starts and renaming one after the other would hit an
    // existing file.
    auto applied = m_harness.call("rename_apply", Json { { "paths", { two, one } }, { "rule", numbered } });
    ASSERT_TRUE(applied.ok) << applied.value.dump();
    auto expected = Json::array({ Json { { "from", two }, { "to", m_temp / "1.txt" } }, Json { { "from", one }, { "to", m_temp / "2.txt" } } });
    EXPECT_EQ(applied.value.dump(), expected.dump());
    // The content shows that the files really changed places and neither was overwritten.
    EXPECT_EQ(test::read_file(m_temp / "1.txt"), "2.txt");

    // The interface undoes a batch with the answer's pairs turned around.
    auto undone = m_harness.call("rename_batch", Json { { "pairs", pairs({ { m_temp / "1.txt", "2.txt" }, { m_temp / "2.txt", "1.txt" } }) } });
    ASSERT_TRUE(undone.ok) << undone.value.dump();
    EXPECT_EQ(undone.value.size(), 2u);
    EXPECT_EQ(test::read_file(m_temp / "2.txt"), "2.txt");
}

TEST_F(RenameCommands, FailuresAsCommandErrors)
{
    auto a = file("a.txt");
    // Not part of any request below; it occupies the name that the rename_apply row wants for
    // a.txt.
    file("b.txt");
    struct Row {
        char const* command;
        Json args;
        char const* code;
        std::string message;
    };
    Row const rows[] = {
        { "rename_preview", Json { { "paths", { a } }, { "rule", { { "kind", "replace" }, { "find", "(" }, { "replace", "" }, { "regex", true } } } },
            "other", "The pattern isn\u2019t valid: missing ): (" },
        { "rename_apply", Json { { "paths", { a } }, { "rule", { "replace", "a", "b" } } },
            "other", "Can\u2019t rename \u201Ca.txt\u201D: \u201Cb.txt\u201D already exists" },
        { "rename_preview", Json { { "paths", { a, m_temp / "gone" } }, { "rule", numbered } },
            "notFound", "\u201C" + m_temp / "gone" + "\u201D does not exist" },
        { "rename_batch", Json { { "pairs", pairs({ { a, "x/y" } }) } }, "invalidName", "\u201Cx/y\u201D is not a valid name" },
        // A server path anywhere refuses the whole request before anything is read.
        { "rename_preview", Json { { "paths", { m_temp / "gone", "sftp://host/a" } }, { "rule", numbered } },
            "remote", "This isn\u2019t available for files on servers yet." },
        { "rename_apply", Json { { "paths", { "sftp://host/a" } }, { "rule", numbered } },
            "remote", "This isn\u2019t available for files on servers yet." },
        { "rename_batch", Json { { "pairs", pairs({ { a, "z" }, { "sftp://host/a", "b" } }) } },
            "remote", "This isn\u2019t available for files on servers yet." },
    };
    for (auto const& row : rows) {
        // The inner sum is in parentheses because a plain C string can only be joined to a
        // std::string, not to another C string.
        SCOPED_TRACE(row.command + (" " + row.args.dump()));
        auto answer = m_harness.call(row.command, row.args);
        ASSERT_FALSE(answer.ok);
        EXPECT_EQ(answer.value["code"], row.code);
        EXPECT_EQ(answer.value["message"], row.message);
    }
    // The file keeps its name and content, so no refused request renamed it, not even the batch
    // whose first pair, to "z", was fine by itself.
    EXPECT_EQ(test::read_file(a), "a.txt");
}

TEST_F(RenameCommands, RuleRefusalsNameTheArgumentAndCommand)
{
    auto a = file("a.txt");
    EXPECT_EQ(refusal_text(m_harness.call("rename_preview", Json { { "paths", { a } } })),
        "invalid args `rule` for command `rename_preview`: command rename_preview missing required key rule");
    EXPECT_EQ(refusal_text(m_harness.call("rename_apply", Json { { "paths", { a } }, { "rule", { { "find", "a" } } } })),
        "invalid args `rule` for command `rename_apply`: missing field `kind`");
    // Made from text because a Json object built in code can't hold the same key twice.
    auto parsed = shell::parse_json_text(R"({"paths": [], "rule": {"kind": "case", "case": "upper", "case": "lower"}})");
    ASSERT_TRUE(parsed.value);
    EXPECT_EQ(refusal_text(m_harness.call("rename_preview", *parsed.value)),
        "invalid args `rule` for command `rename_preview`: duplicate field `case`");
}

TEST_F(RenameCommands, NamesThatAreNotUtf8KeepTheirBytesThroughRenameAndBatchAndTheirUndo)
{
    // Latin-1 "café": the interface sees and sends it with U+FFFD.
    m_temp.write_file("caf\xE9", "item");
    // The path names no file byte for byte: the disk has the single byte E9 where this text has
    // U+FFFD. The command has to find the real file from it.
    auto shown = m_temp / "caf\uFFFD";
    auto inline_rename = m_harness.call("rename", Json { { "path", shown }, { "newName", "caf\uFFFD_x" } });
    ASSERT_TRUE(inline_rename.ok) << inline_rename.value.dump();
    EXPECT_EQ(inline_rename.value["name"], "caf\uFFFD_x");
    // U+FFFD in the new name stands for the original byte, so "_x" is added and E9 is kept.
    EXPECT_EQ(test::read_file(m_temp / "caf\xE9_x"), "item");
    auto undone = m_harness.call("rename", Json { { "path", inline_rename.value["path"] }, { "newName", "caf\uFFFD" } });
    ASSERT_TRUE(undone.ok) << undone.value.dump();
    EXPECT_EQ(test::read_file(m_temp / "caf\xE9"), "item");

    auto applied = m_harness.call("rename_apply",
        Json { { "paths", { shown } }, { "rule", { { "kind", "case" }, { "case", "upper" }, { "scope", "whole" } } } });
    ASSERT_TRUE(applied.ok) << applied.value.dump();
    EXPECT_EQ(applied.value[0]["to"], m_temp / "CAF\uFFFD");
    // Only the ASCII letters change case; the byte E9 passes through as it is.
    EXPECT_EQ(test::read_file(m_temp / "CAF\xE9"), "item");
    auto batch_undone = m_harness.call("rename_batch", Json { { "pairs", pairs({ { applied.value[0]["to"].get<std::string>(), "caf\uFFFD" } }) } });
    ASSERT_TRUE(batch_undone.ok) << batch_undone.value.dump();
    EXPECT_EQ(test::read_file(m_temp / "caf\xE9"), "item");
    // One entry means that no step left a second file behind, such as one with a literal U+FFFD in
    // its name.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_temp.path()), { }), 1);
}

TEST_F(RenameCommands, RenameOntoAnotherNameOfTheSameFileIsRefused)
{
    auto a = file("a");
    // A hard link makes "a" and "A" two names of one file. Checking only whether source and target
    // are the same file would mistake this for a change of letter case, and POSIX rename() reports
    // success for two such links while doing nothing.
    ASSERT_EQ(::link(a.c_str(), (m_temp / "A").c_str()), 0);
    auto refused = m_harness.call("rename", Json { { "path", a }, { "newName", "A" } });
    ASSERT_FALSE(refused.ok);
    EXPECT_EQ(refused.value["code"], "alreadyExists");
    EXPECT_EQ(refused.value["message"], "\u201C" + m_temp / "A" + "\u201D already exists");
    EXPECT_TRUE(std::filesystem::exists(a));
    EXPECT_TRUE(std::filesystem::exists(m_temp / "A"));

    // The one name of a file changes its letter case.
    auto b = file("b");
    auto renamed = m_harness.call("rename", Json { { "path", b }, { "newName", "B" } });
    ASSERT_TRUE(renamed.ok) << renamed.value.dump();
    EXPECT_EQ(test::read_file(m_temp / "B"), "b");
    EXPECT_FALSE(std::filesystem::exists(b));
}
