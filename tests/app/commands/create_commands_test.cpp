/*
 * Checks the commands that create files and links, list templates and measure folders: first that
 * they refuse server locations, then the JSON each gives on success. The second test is one chain,
 * where later steps use the files and the template path that earlier steps produced, so its order
 * matters.
 */
#include "tests/app/command_harness.h"

#include "tests/support/temp_dir.h"

using namespace korvel;

namespace {

class CreateCommands : public test::HomeTest {
protected:
    test::CommandHarness harness;
};

}

TEST_F(CreateCommands, RefuseRemoteLocations)
{
    auto const remote = Json { { "code", "remote" },
        { "message", "This isn\u2019t available for files on servers yet." } };
    EXPECT_EQ(harness.call("folder_size", { { "path", "sftp://host/x" } }).value, remote);
    EXPECT_EQ(harness.call("create_file", { { "parent", "sftp://host/x" }, { "name", "a" } }).value,
        remote);
    // One server location refuses the whole list. The local path beside it was not created either,
    // so the answer shows that the guard comes before any look at the disk.
    EXPECT_EQ(harness.call("create_links",
                  { { "paths", Json::array({ temp() / "a", "sftp://h/b" }) },
                      { "destination", temp().path() } })
                  .value,
        remote);
}

TEST_F(CreateCommands, AnswerTheirShapes)
{
    temp().make_dir("d/inner");
    temp().write_file("d/inner/ten", "0123456789");
    auto size = harness.call("folder_size", { { "path", temp() / "d" } });
    ASSERT_TRUE(size.ok) << size.value.dump();
    // The measured folder does not count itself: the 1 is "inner", and the 10 bytes are its single
    // file.
    EXPECT_EQ(size.value, (Json { { "bytes", 10 }, { "files", 1 }, { "folders", 1 } }));

    auto none = harness.call("templates");
    ASSERT_TRUE(none.ok);
    // Having no templates folder is an ordinary answer, not an error.
    EXPECT_EQ(none.value, (Json { { "folder", nullptr }, { "files", Json::array() } }));

    temp().write_file("home/Templates/Note.txt", "hello");
    auto listed = harness.call("templates");
    ASSERT_TRUE(listed.ok);
    EXPECT_EQ(listed.value["folder"], home() + "/Templates");
    ASSERT_EQ(listed.value["files"].size(), 1u);

    auto made = harness.call("create_file",
        { { "parent", temp() / "d" }, { "name", "n.txt" },
            { "template", listed.value["files"][0]["path"] } });
    ASSERT_TRUE(made.ok) << made.value.dump();
    EXPECT_EQ(made.value["name"], "n.txt");
    EXPECT_EQ(test::read_file(temp() / "d/n.txt"), "hello");

    // A null template is accepted like an absent one, so the refusal is about the name, which the
    // step before has taken.
    auto again = harness.call("create_file", { { "parent", temp() / "d" }, { "name", "n.txt" }, { "template", nullptr } });
    EXPECT_FALSE(again.ok);
    EXPECT_EQ(again.value["code"], "alreadyExists");

    auto links = harness.call("create_links",
        { { "paths", Json::array({ temp() / "d/n.txt" }) }, { "destination", temp() / "d/inner" } });
    ASSERT_TRUE(links.ok) << links.value.dump();
    // Each link takes the name of its source, placed in the destination.
    EXPECT_EQ(links.value, Json::array({ temp() / "d/inner/n.txt" }));
}
