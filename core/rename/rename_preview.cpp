/*
 * Works out the new name of each path in a batch and what stands in its way, without renaming
 * anything. A first pass turns the paths into rows and fills two indexes: how many rows want a
 * target key, and which rows hold a current name. The second pass needs both complete, since a
 * clash may come from a later row. Unreadable metadata fails the whole preview, while an invalid
 * or taken name is only noted in its row.
 */
#include "core/rename/batch.h"

#include "core/entry/metadata.h"
#include "core/local/local_path.h"
#include "core/rename/apply_rename_rule.h"
#include "core/rename/batch_holder.h"
#include "core/rename/batch_paths.h"
#include "core/rename/kept_bytes.h"
#include "core/util/utf8.h"
#include "core/vfs/vfs.h"

#include <unordered_map>

namespace korvel::rename {

namespace {

constexpr char const* invalid_name_problem = "not a valid name";
constexpr char const* duplicate_problem = "another item gets the same name";

struct Row {
    RenamePreview preview;
    std::string folder;
    std::string new_bytes; // The new name as it goes to disk (keep_unchanged_bytes).
    std::string key;       // Folder and lower-cased new name.
    std::string name_key;  // Folder and lower-cased current name.
};

Result<std::optional<Pattern>> compile_pattern(RenameRule const& rule)
{
    if (auto const* replace = std::get_if<Replace>(&rule))
        return Pattern::compile(*replace);
    return std::optional<Pattern> { };
}

ItemFacts facts_of(Metadata const& metadata)
{
    ItemFacts facts;
    facts.folder = metadata.type == FileType::Directory ? IsFolder::Yes : IsFolder::No;
    if (metadata.modified)
        facts.modified_seconds = metadata.modified->seconds;
    return facts;
}

Result<Row> make_row(std::string const& path, std::uint64_t index, RenameRule const& rule, Pattern const* pattern)
{
    // Links are not followed, since a rename acts on the link and not on what it points to.
    auto metadata = TRY(read_metadata(path, FollowLinks::No).named(path));
    auto raw_name = item_name(path);
    auto folder = item_folder(path);
    if (!raw_name || !folder)
        return Error::invalid_name(path);
    auto name = lossy_utf8(*raw_name);
    auto new_name = apply_rename_rule(rule, pattern, { name, index, path, facts_of(metadata) });
    auto new_bytes = keep_unchanged_bytes(*raw_name, new_name);
    auto folder_text = folder_key(*folder);
    auto current_key = name_key(folder_text, *raw_name);
    // An unchanged name still gets a key and is counted. With "a.txt" left alone and "b.txt"
    // becoming "A.txt", both rows share one lower-cased key, the count is 2 and the second row is
    // reported as a duplicate.
    auto key = new_name == name ? current_key : name_key(folder_text, new_bytes);
    return Row { { path, std::move(name), std::move(new_name), std::nullopt }, std::move(*folder), std::move(new_bytes),
        std::move(key), std::move(current_key) };
}

bool exists(std::string const& path)
{
    return !read_metadata(path, FollowLinks::No).is_error();
}

using ItemsByName = std::unordered_map<std::string, std::vector<std::size_t>>;

// Whether an item is in the way of the target: one outside the batch, never the row's own item
// nor an item of the batch, which moves away first. The same rule as the renames themselves.
bool target_is_taken(std::vector<Row> const& rows, std::size_t index, ItemsByName const& by_name, FolderNames& names)
{
    auto const& row = rows[index];
    auto target = local_join(row.folder, row.new_bytes);
    if (!exists(target))
        return false;
    // The rows whose current name has the target's key are the candidates for owning what was
    // found there. When "a" and "b" swap names, row 0 finds "b" on disk and by_name offers row 1,
    // the item that will move away.
    auto found = by_name.find(row.key);
    auto candidates = found == by_name.end() ? std::span<std::size_t const>() : std::span<std::size_t const>(found->second);
    return !batch_holder(target, index, candidates,
        [&](std::size_t other) -> std::string const& { return rows[other].preview.path; }, names);
}

std::optional<std::string> problem_of(std::vector<Row> const& rows, std::size_t index,
    std::unordered_map<std::string, std::size_t> const& counts, ItemsByName const& by_name, FolderNames& names)
{
    // The first problem found wins, and the disk is asked last, only for a valid name that no
    // other row wants. The lookup in counts cannot throw, because the first pass counted each
    // row's key.
    auto const& row = rows[index];
    if (validate_name(row.preview.new_name).is_error())
        return invalid_name_problem;
    if (counts.at(row.key) > 1)
        return duplicate_problem;
    if (target_is_taken(rows, index, by_name, names))
        return "\u201C" + row.preview.new_name + "\u201D already exists";
    return std::nullopt;
}

}

Result<std::vector<RenamePreview>> rename_preview(std::span<std::string const> paths, RenameRule const& rule)
{
    auto pattern = TRY(compile_pattern(rule));
    // Points into the local optional, which outlives the loop; null when the rule needs no
    // pattern.
    auto const* compiled = pattern ? &*pattern : nullptr;

    std::vector<Row> rows;
    rows.reserve(paths.size());
    std::unordered_map<std::string, std::size_t> counts;
    ItemsByName by_name;
    counts.reserve(paths.size());
    by_name.reserve(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        auto row = TRY(make_row(paths[i], i, rule, compiled));
        ++counts[row.key];
        by_name[row.name_key].push_back(i);
        rows.push_back(std::move(row));
    }

    FolderNames names;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        auto& row = rows[i];
        // A row that keeps its name is never given a problem, even when another row wants that
        // name.
        if (row.preview.new_name != row.preview.name)
            row.preview.problem = problem_of(rows, i, counts, by_name, names);
    }
    std::vector<RenamePreview> previews;
    previews.reserve(rows.size());
    for (auto& row : rows)
        previews.push_back(std::move(row.preview));
    return previews;
}

}
