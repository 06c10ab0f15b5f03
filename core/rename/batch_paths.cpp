/*
 * Splits a path into folder and last name, and builds the keys by which a batch finds items that
 * are the same or would collide. name_key expects a folder already passed through folder_key.
 */
#include "core/rename/batch_paths.h"

#include "core/local/local_path.h"
#include "core/rename/change_case.h"
#include "core/util/path.h"
#include "core/util/utf8.h"

namespace korvel::rename {

std::optional<std::string_view> item_name(std::string_view path)
{
    auto components = path_components(path);
    if (components.parts.empty())
        return std::nullopt;
    auto last = components.parts.back();
    if (last == "." || last == "..")
        return std::nullopt;
    return last;
}

std::optional<std::string> item_folder(std::string_view path)
{
    if (!item_name(path))
        return std::nullopt;
    return local_parent(path);
}

std::string folder_key(std::string_view folder)
{
    auto components = path_components(folder);
    // The leading "/" keeps "/a" and "a" apart. The "/" after each part lets a caller cut the key
    // after any slash and get the key of a folder above.
    std::string key = components.absolute ? "/" : "";
    for (auto part : components.parts) {
        key += part;
        key += '/';
    }
    return key;
}

std::string name_key(std::string const& folder_key, std::string_view name)
{
    // A NUL cannot occur in a path, so it marks where the folder ends.
    auto key = folder_key + '\0';
    std::size_t run = 0;
    for (std::size_t position = 0; position < name.size();) {
        auto step = decode_utf8_step(name, position);
        // Lower-cases the valid text collected since `run`, then copies the ill-formed bytes: "A",
        // byte 0xFF, "B" becomes "a", 0xFF, "b".
        if (step.kind != Utf8Step::Kind::Valid) {
            key += change_case(LetterCase::Lower, name.substr(run, position - run));
            key += name.substr(position, step.length);
            run = position + step.length;
        }
        position += step.length;
    }
    return key + change_case(LetterCase::Lower, name.substr(run));
}

}
