/*
 * Pins the exact JSON text that entries, listings and smaller records become, key order and nulls
 * included. Two routes are covered: one builds a Json value and dumps it, the other writes text
 * directly through JsonTextWriter. The early tests compare with literal text. The last two take
 * the value route as the reference and require the direct route to match it byte for byte, so a
 * change to one route has to be made in the other.
 */
#include "app/commands/json_text_writer.h"
#include "app/commands/serialize.h"

#include <gtest/gtest.h>

#include <limits>

using namespace korvel;

TEST(Serialize, EntryKeysInOrderWithNulls)
{
    // Modified is a negative time and must keep its sign, while the missing created time must
    // appear as null instead of dropping its key.
    Entry entry { "a.txt", "/d/a.txt", EntryKind::File, 3, -1500, std::nullopt, false, true, false, "txt" };
    EXPECT_EQ(entry_to_json(entry).dump(),
        R"({"name":"a.txt","path":"/d/a.txt","kind":"file","size":3,"modified":-1500,"created":null,)"
        R"("hidden":false,"symlink":true,"readonly":false,"extension":"txt"})");
}

TEST(Serialize, ListingKeysInOrder)
{
    Listing listing { "/d/", std::string("/"), { { "/", "/" }, { "d", "/d/" } }, { }, 4 };
    // Only name, path and kind are given, so the expected text also pins the defaults of the
    // remaining fields: size 0, null times, false flags and an empty extension.
    listing.entries.push_back({ "x", "/d/x", EntryKind::Dir });
    EXPECT_EQ(listing_to_json_text(listing),
        R"({"path":"/d/","parent":"/","segments":[{"name":"/","path":"/"},{"name":"d","path":"/d/"}],)"
        R"("entries":[{"name":"x","path":"/d/x","kind":"dir","size":0,"modified":null,"created":null,)"
        R"("hidden":false,"symlink":false,"readonly":false,"extension":""}],"hiddenCount":4})");
    Listing root { "/", std::nullopt, { }, { }, 0 };
    EXPECT_EQ(listing_to_json_text(root), R"({"path":"/","parent":null,"segments":[],"entries":[],"hiddenCount":0})");
}

TEST(Serialize, TextsThatAreNoUtf8AreWrittenWithReplacement)
{
    Entry entry { "bad\xFFname", "/d/bad\xFFname", EntryKind::File };
    auto json = entry_to_json(entry);
    EXPECT_EQ(json["name"], "bad\uFFFDname");
    // Writing must not throw.
    EXPECT_NE(json.dump().find("bad\uFFFDname"), std::string::npos);
}

TEST(Serialize, PreviewDetailsResolved)
{
    // The explicit length 3 keeps the NUL inside the string; built from the literal alone, it
    // would end after "a".
    std::string with_nul("a\0b", 3);
    EXPECT_EQ(text_preview_to_json({ with_nul, false, true }).dump(), R"({"text":"a\u0000b","binary":false,"truncated":true})");
    Details details { "rwxr-xr-x", "755", "root", "wheel", std::nullopt, std::string("target"), 3, 1 };
    EXPECT_EQ(details_to_json(details).dump(),
        R"({"permissions":"rwxr-xr-x","mode":"755","owner":"root","group":"wheel","accessed":null,)"
        R"("linkTarget":"target","items":3,"hiddenItems":1})");
    EXPECT_EQ(resolved_to_json({ "/a", std::nullopt }).dump(), R"({"dir":"/a","select":null})");
}

TEST(Serialize, TextWriterAgreesWithTheValueWriter)
{
    static constexpr char controls[] = "q\"b\\s\x01\x1f\x7f\n\t\r\b\f\0end";
    // sizeof counts the embedded NUL and "end" but also the terminator, hence the minus 1. The two
    // bytes C3 A9 are valid UTF-8 and must pass unchanged, whereas the lone FF must be replaced.
    std::string awkward = std::string(controls, sizeof controls - 1) + "\xC3\xA9\xFF";
    // The numbers sit at the limits of their types, and the zero times of the first entry must
    // come out as 0, not null.
    Entry entries[] = {
        { "plain", "/p", EntryKind::Package, 0, 0, 0, true, false, true, "app" },
        { awkward, "/x/" + awkward, EntryKind::Other, 0, std::numeric_limits<std::int64_t>::min(),
            std::numeric_limits<std::int64_t>::max(), false, false, false, awkward },
        { "big", "/b", EntryKind::File, std::numeric_limits<std::uint64_t>::max(), std::nullopt, -1 },
    };
    for (auto const& entry : entries) {
        SCOPED_TRACE(entry.name);
        JsonTextWriter writer;
        write_entry(writer, entry);
        EXPECT_EQ(writer.take(), entry_to_json(entry).dump());
    }
}

TEST(Serialize, LargeListingTextAgreesWithTheValueWriter)
{
    // Enough entries to be written in slices on several threads, with texts that need escaping
    // or replacement at the slices' edges and everywhere between.
    std::string const names[] = { "plain.txt", "q\"uote", "back\\slash", "tab\there", "caf\xC3\xA9", "bad\xFF",
        std::string("nul\0in", 6), "" };
    Listing listing { "/d\xFE/", std::string("/"), { { "/", "/" }, { "d\xEF\xBF\xBD", "/d\xFE/" } }, { }, 7 };
    // Index 5, for example, gives a name ending in FF and "5", kind 1, size 39595, modified -5,
    // created 5 and only readonly set. With 8 names against cycles of 3 and 5, each name meets
    // varying flags.
    for (int index = 0; index < 30'001; ++index) {
        auto const& name = names[index % std::size(names)];
        listing.entries.push_back({ name + std::to_string(index), "/d/" + name, static_cast<EntryKind>(index % 4),
            static_cast<std::uint64_t>(index) * 7919, index % 3 == 0 ? std::nullopt : std::optional<std::int64_t>(-index),
            index, index % 2 == 0, index % 3 == 0, index % 5 == 0, name });
    }
    // Json keeps keys in the order they are inserted, so these assignments must follow the order
    // in which the listing is written.
    Json expected = Json::object();
    expected["path"] = listing.path;
    expected["parent"] = *listing.parent;
    expected["segments"] = Json::array();
    for (auto const& segment : listing.segments)
        expected["segments"].push_back({ { "name", segment.name }, { "path", segment.path } });
    expected["entries"] = Json::array();
    for (auto const& entry : listing.entries)
        expected["entries"].push_back(entry_to_json(entry));
    expected["hiddenCount"] = listing.hidden_count;
    // The path and one segment go into expected as raw bytes, and a plain dump() throws on invalid
    // UTF-8. The replace handler turns them into U+FFFD, as the direct writer must.
    EXPECT_EQ(listing_to_json_text(listing), expected.dump(-1, ' ', false, Json::error_handler_t::replace));
}
