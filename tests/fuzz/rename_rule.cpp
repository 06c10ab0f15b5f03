// A batch rename's rule as a page sends it, read and then applied to a few names.
#include "app/commands/rename_rule_reader.h"
#include "core/rename/apply_rename_rule.h"
#include "core/rename/pattern.h"
#include "shell/bridge/json_text.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace korvel;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    auto parsed = shell::parse_json_text(std::string_view(reinterpret_cast<char const*>(data), size));
    if (!parsed.value)
        return 0;
    auto read = read_rename_rule(*parsed.value);
    if (read.is_problem()) {
        (void)read.problem().text;
        return 0;
    }
    auto rule = read.release_value();
    // Only a Replace rule has a pattern to compile. For the other kinds this stays empty, and
    // apply_rename_rule gets a null pointer in its place.
    std::optional<rename::Pattern> pattern;
    if (auto const* replace = std::get_if<rename::Replace>(&rule)) {
        auto compiled = rename::Pattern::compile(*replace);
        // A pattern that doesn't compile is an ordinary outcome for arbitrary input, so the run
        // ends quietly here.
        if (compiled.is_error())
            return 0;
        pattern = compiled.release_value();
    }
    // An extension, non-ASCII letters with two dots, a leading dot, a single letter and an empty
    // name.
    std::string_view const names[] = { "report 2.txt", "Ünïcode.tar.gz", ".hidden", "a", "" };
    std::uint64_t index = 0;
    for (auto name : names) {
        rename::RenameItem item { name, index++, "/fuzz/folder", { rename::IsFolder::No, 1700000000 } };
        (void)rename::apply_rename_rule(rule, pattern ? &*pattern : nullptr, item);
        // The same item again as a folder without a time. Its index isn't raised between the two
        // calls, so "report 2.txt" has index 0 in both.
        item.facts = { rename::IsFolder::Yes, std::nullopt };
        (void)rename::apply_rename_rule(rule, pattern ? &*pattern : nullptr, item);
    }
    return 0;
}
