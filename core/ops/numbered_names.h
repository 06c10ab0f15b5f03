#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace korvel::ops {

enum class ItemIsFolder : bool { No, Yes };

struct NumberedName {
    std::string stem;
    std::string extension; // With its dot, or empty.
    std::uint32_t first_number { 2 };

    bool operator==(NumberedName const&) const = default;
};

// Splits a name for numbering: "report 2.txt" continues at 3 with stem "report", so a copy of a
// numbered name never gains a second number. Works on the name's bytes, which need not be UTF-8:
// the stem and the extension keep them.
NumberedName numbered_names(std::string_view name, ItemIsFolder folder);

// "{stem} {number}{extension}".
std::string numbered_name(NumberedName const& parts, std::uint64_t number);

// The first path beside `path` whose numbered name nothing occupies (a dangling link counts as
// taken). Never fails; the caller still creates it exclusively, since the name can be taken
// meanwhile.
std::string unique_name(std::string_view path, ItemIsFolder folder);

// The same inside the open folder `folder`: the first free numbered name of `name`.
std::string unique_name_in(int folder, std::string_view name, ItemIsFolder is_folder);

}
