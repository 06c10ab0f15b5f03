#include "core/rename/batch.h"

#include "core/entry/metadata.h"
#include "core/local/local_path.h"
#include "core/ops/same_file.h"
#include "core/rename/apply_rename_rule.h"
#include "core/rename/batch_paths.h"
#include "core/rename/change_case.h"
#include "core/rename/kept_bytes.h"
#include "core/util/utf8.h"
#include "core/vfs/vfs.h"

#include <unordered_map>
#include <unordered_set>

namespace korvel::rename {

namespace {

constexpr char const* invalid_name_problem = "not a valid name";
constexpr char const* duplicate_problem = "another item gets the same name";

// Two names in one folder that differ only in letter case collide on volumes that ignore case.
// Ill-formed bytes stay as they are: names that only show alike are different names.
std::string name_key(std::string const& folder_key, std::string_view name)
{
    auto key = folder_key + '\0';
    std::size_t run = 0;
    for (std::size_t position = 0; position < name.size();) {
        auto step = decode_utf8_step(name, position);
        if (step.kind != Utf8Step::Kind::Valid) {
            key += change_case(LetterCase::Lower, name.substr(run, position - run));
            key += name.substr(position, step.length);
            run = position + step.length;
        }
        position += step.length;
    }
    return key + change_case(LetterCase::Lower, name.substr(run));
}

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
    auto key = new_name == name ? current_key : name_key(folder_text, new_bytes);
    return Row { { path, std::move(name), std::move(new_name), std::nullopt }, std::move(*folder), std::move(new_bytes),
        std::move(key), std::move(current_key) };
}

bool exists(std::string const& path)
{
    return !read_metadata(path, FollowLinks::No).is_error();
}

// An item in the way of the target, unless it is the row's own item (a change of letter case on
// a volume that ignores case) or an item of the batch, which moves away first.
bool target_is_taken(Row const& row, std::unordered_set<std::string> const& batch_keys)
{
    auto target = local_join(row.folder, row.new_bytes);
    if (!exists(target))
        return false;
    if (ops::same_file(row.preview.path, target))
        return false;
    return !batch_keys.contains(row.key);
}

std::optional<std::string> problem_of(Row const& row, std::unordered_map<std::string, std::size_t> const& counts,
    std::unordered_set<std::string> const& batch_keys)
{
    if (validate_name(row.preview.new_name).is_error())
        return invalid_name_problem;
    if (counts.at(row.key) > 1)
        return duplicate_problem;
    if (target_is_taken(row, batch_keys))
        return "\u201C" + row.preview.new_name + "\u201D already exists";
    return std::nullopt;
}

}

Result<std::vector<RenamePreview>> rename_preview(std::span<std::string const> paths, RenameRule const& rule)
{
    auto pattern = TRY(compile_pattern(rule));
    auto const* compiled = pattern ? &*pattern : nullptr;

    std::vector<Row> rows;
    rows.reserve(paths.size());
    std::unordered_map<std::string, std::size_t> counts;
    std::unordered_set<std::string> batch_keys;
    counts.reserve(paths.size());
    batch_keys.reserve(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        auto row = TRY(make_row(paths[i], i, rule, compiled));
        ++counts[row.key];
        batch_keys.insert(row.name_key);
        rows.push_back(std::move(row));
    }

    std::vector<RenamePreview> previews;
    previews.reserve(rows.size());
    for (auto& row : rows) {
        if (row.preview.new_name != row.preview.name)
            row.preview.problem = problem_of(row, counts, batch_keys);
        previews.push_back(std::move(row.preview));
    }
    return previews;
}

}
