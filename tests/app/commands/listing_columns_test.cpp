// The desktop window's web process reads list_dir's answer into columns itself: it must read
// exactly what the back end writes, and hand anything else to the page as it is.
#include "app/commands/json_text_writer.h"
#include "shell/hosts/desktop/extension/listing_columns.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace korvel;
using korvel::shell::listing_columns;

namespace {

// Wraps the writer's own output in the envelope of an answer, so the expectations follow whatever
// the writer writes. The reader takes only this exact form, with no spaces.
std::string answer(Listing const& listing, int id = 7)
{
    return "{\"id\":" + std::to_string(id) + ",\"ok\":" + listing_to_json_text(listing) + "}";
}

// The folder's own name holds a quote, so the start that every path shares with the folder is
// escaped in the text too.
Listing folder_with_odd_names()
{
    Listing listing { "/d/q\"s", std::string("/d"), { { "/", "/" }, { "d", "/d" }, { "q\"s", "/d/q\"s" } }, { }, 1 };
    // The path is built before the name is moved away. The returned reference points into the
    // vector and may dangle after the next add, so callers fill in the entry before adding
    // another.
    auto add = [&](std::string name, EntryKind kind, std::string extension) -> Entry& {
        auto path = "/d/q\"s/" + name;
        listing.entries.push_back({ std::move(name), std::move(path), kind });
        listing.entries.back().extension = std::move(extension);
        return listing.entries.back();
    };
    add("Docs", EntryKind::Dir, "");
    auto& plain = add("a.txt", EntryKind::File, "txt");
    plain.size = 12;
    plain.modified = 1'700'000'000'123;
    // Times may be negative, unlike sizes, which are refused below when they are.
    plain.created = -5'000;
    add("back\\slash \"quoted\"", EntryKind::File, "");
    add("tab\there\nline\x01", EntryKind::File, "");
    add("\xC3\xA9t\xC3\xA9.txt", EntryKind::File, "txt");           // é: one unit
    add("\xE4\xB8\xAD\xE6\x96\x87", EntryKind::Package, "app");     // 中文
    add("\xF0\x9F\x98\x80.png", EntryKind::File, "png").size = 1ull << 40; // 😀: two units
    auto& hidden = add(".hidden", EntryKind::Other, "");
    hidden.hidden = hidden.symlink = hidden.readonly = true;
    add("bad\xFFname", EntryKind::File, ""); // written with U+FFFD in the name and the path alike
    // Its path is not the folder's path, a slash and its name, so it has to be kept in full.
    listing.entries.push_back({ "moved", "/elsewhere/moved", EntryKind::File });
    return listing;
}

}

TEST(ListingColumns, ReadsWhatTheBackEndWrites)
{
    auto listing = folder_with_odd_names();
    auto text = answer(listing);
    auto columns = listing_columns(text);
    ASSERT_TRUE(columns);

    // What remains beside the columns is the same answer with its entries emptied, byte for byte.
    auto empty = listing;
    empty.entries.clear();
    EXPECT_EQ(columns->rest, answer(empty));
    ASSERT_EQ(columns->count(), listing.entries.size());

    // A NUL comes before the first name and after each one, so the first name starts at 1 and no
    // name may hold a NUL itself.
    std::string names(1, '\0');
    for (auto const& name : { "Docs", "a.txt", "back\\slash \"quoted\"", "tab\there\nline\x01", "\xC3\xA9t\xC3\xA9.txt",
             "\xE4\xB8\xAD\xE6\x96\x87", "\xF0\x9F\x98\x80.png", ".hidden", "bad\xEF\xBF\xBDname", "moved" })
        names += std::string(name) + '\0';
    EXPECT_EQ(columns->names, names);
    // Counted as the page counts: each name's UTF-16 length and its NUL.
    std::vector<std::uint32_t> starts { 1, 6, 12, 32, 47, 55, 58, 65, 73, 82, 88 };
    // Eleven starts for ten names: the last is where an eleventh would begin. The emoji name
    // starts at 58 and takes two units, four for ".png" and its NUL, so the next starts at 65.
    EXPECT_EQ(columns->starts, starts);

    // Only "moved" is odd. The name with the bad byte is not, as its path had the same
    // replacement.
    EXPECT_EQ(columns->odd_indices, std::vector<std::uint32_t> { 9 });
    EXPECT_EQ(columns->odd_paths, std::vector<std::string> { "/elsewhere/moved" });
    // Each extension is kept once, in the order first met, and the entries hold indices into this
    // list: "Docs" puts the empty one first, and both "txt" files share index 1.
    EXPECT_EQ(columns->extensions, (std::vector<std::string> { "", "txt", "app", "png" }));
    EXPECT_EQ(columns->extension, (std::vector<std::uint32_t> { 0, 1, 0, 0, 1, 2, 3, 0, 0, 0 }));
    EXPECT_EQ(columns->kind, (std::vector<std::uint8_t> { 0, 1, 1, 1, 1, 2, 1, 3, 1, 1 }));
    // The hidden entry has all three of its flags set, which makes 7.
    EXPECT_EQ(columns->flags, (std::vector<std::uint8_t> { 0, 0, 0, 0, 0, 0, 0, 7, 0, 0 }));
    EXPECT_EQ(columns->size[1], 12.0);
    EXPECT_EQ(columns->size[6], 1099511627776.0);
    EXPECT_EQ(columns->modified[1], 1'700'000'000'123.0);
    EXPECT_EQ(columns->created[1], -5'000.0);
    // A time that was not set is written as null and read as NaN, which equals nothing, itself
    // included, hence isnan.
    EXPECT_TRUE(std::isnan(columns->modified[0]));
    EXPECT_TRUE(std::isnan(columns->created[0]));
}

TEST(ListingColumns, PathsUnderTheRootAndEmptyFolders)
{
    // Under the root the path is "/bin", not "//bin": joining must not add a second slash, or each
    // entry here would count as odd.
    Listing root { "/", std::nullopt, { { "/", "/" } }, { { "bin", "/bin", EntryKind::Dir } }, 0 };
    auto columns = listing_columns(answer(root, 1));
    ASSERT_TRUE(columns);
    EXPECT_TRUE(columns->odd_indices.empty());
    EXPECT_EQ(columns->names, std::string("\0bin\0", 5));

    Listing empty { "/d", std::string("/"), { }, { }, 3 };
    columns = listing_columns(answer(empty, 2));
    ASSERT_TRUE(columns);
    EXPECT_EQ(columns->count(), 0u);
    // With no names, the only start is the end, just past the leading NUL.
    EXPECT_EQ(columns->starts, std::vector<std::uint32_t> { 1 });
    EXPECT_EQ(columns->rest, answer(empty, 2));
}

// Anything but the writer's own form of a listing answer goes to the page as text.
TEST(ListingColumns, AnswersNothingForOtherTexts)
{
    auto entry = std::string(R"({"name":"x","path":"/d/x","kind":"file","size":0,"modified":null,"created":null,)")
        + R"("hidden":false,"symlink":false,"readonly":false,"extension":""})";
    auto listing_with = [](std::string const& entries) {
        return R"({"id":1,"ok":{"path":"/d","parent":"/","segments":[],"entries":[)" + entries + R"(],"hiddenCount":0}})";
    };
    // The unchanged entry is read, so each refusal below comes from the one thing changed.
    ASSERT_TRUE(listing_columns(listing_with(entry)));
    // The text to replace must occur in the entry: if it is not found, replace throws.
    auto with = [&](std::string const& from, std::string const& to) {
        auto changed = entry;
        changed.replace(changed.find(from), from.size(), to);
        return listing_with(changed);
    };
    for (auto const& text : {
             std::string(R"({"id":1,"err":{"code":"notFound","message":"gone"}})"),
             std::string(R"({"id":1,"ok":)") + entry + "}",
             std::string(R"({"id":1,"ok":{"branch":"main","entries":[]}})"),
             std::string(R"({"event":"korvel://dir-changed","payload":{"path":"/d"}})"),
             std::string(R"({"id":1, "ok":{"path":"/d","parent":"/","segments":[],"entries":[],"hiddenCount":0}})"),
             listing_with(entry) + " ",
             listing_with(entry + ",") ,
             with(R"("kind":"file")", R"("kind":"socket")"),
             with(R"("size":0)", R"("size":0.5)"),
             with(R"("size":0)", R"("size":1e3)"),
             with(R"("size":0)", R"("size":01)"),
             with(R"("size":0)", R"("size":-1)"),
             with(R"("size":0)", R"("size":99999999999999999999999)"),
             with(R"("name":"x")", R"("name":"x\u0000")"),
             with(R"("name":"x")", R"("name":"\ud800x")"),
             with(R"("name":"x")", R"("name":"\udc00")"),
             with(R"("name":"x")", R"("name":"\q")"),
             with(R"("name":"x")", "\"name\":\"x\ty\""),
             with(R"("hidden":false)", R"("hidden":0)"),
             with(R"(,"extension":"")", ""),
         })
        EXPECT_FALSE(listing_columns(text)) << text;

    // Cut anywhere, it is no answer.
    auto whole = answer(folder_with_odd_names());
    // Each cut from nothing to one byte short is tried, those inside an escape or a multi-byte
    // character included.
    for (std::size_t size = 0; size < whole.size(); ++size)
        ASSERT_FALSE(listing_columns(std::string_view(whole).substr(0, size))) << size;
}

TEST(ListingColumns, EscapesThatTheWriterDoesNotUseAreReadToo)
{
    // The name's escapes use small hex digits and the path's use capitals, and the folder's slash
    // is escaped only once: paths are matched by what they decode to, so the entry is not odd.
    auto text = std::string(R"({"id":3,"ok":{"path":"\/d","parent":null,"segments":[],"entries":[)")
        + R"({"name":"\u00e9\ud83d\ude00\/","path":"/d/\u00E9\uD83D\uDE00/","kind":"file","size":0,"modified":null,)"
        + R"("created":null,"hidden":false,"symlink":false,"readonly":false,"extension":""}],"hiddenCount":0}})";
    auto columns = listing_columns(text);
    ASSERT_TRUE(columns);
    EXPECT_EQ(columns->names, std::string("\0\xC3\xA9\xF0\x9F\x98\x80/\0", 9));
    EXPECT_EQ(columns->starts, (std::vector<std::uint32_t> { 1, 6 }));
    EXPECT_TRUE(columns->odd_indices.empty());
}

// Plain runs are skipped a word at a time: a byte to stop at must be found wherever it falls.
TEST(ListingColumns, FindsTheByteToStopAtAnywhereInALongName)
{
    // One of each kind: the closing quote, an escape, a control character and the first byte of a
    // non-ASCII character.
    for (std::string stop : { "\"", "\\", "\x1f", "\xC3\xA9" }) {
        Listing listing { "/d", std::string("/"), { }, { }, 0 };
        for (std::size_t at = 0; at <= 20; ++at) {
            auto name = std::string(at, 'a') + stop + std::string(20 - at, 'b');
            listing.entries.push_back({ name, "/d/" + name, EntryKind::File });
        }
        auto columns = listing_columns(answer(listing));
        ASSERT_TRUE(columns) << stop;
        std::string names(1, '\0');
        for (auto const& entry : listing.entries)
            names += entry.name + '\0';
        EXPECT_EQ(columns->names, names) << stop;
        // Each name is 20 letters and one stop, which is one UTF-16 unit even for é, plus the NUL:
        // 22 units, so the third name starts at 45.
        for (std::size_t i = 0; i < columns->count(); ++i)
            EXPECT_EQ(columns->starts[i], 1 + 22 * i) << stop << " " << i;
        EXPECT_TRUE(columns->odd_indices.empty()) << stop;
    }
}
