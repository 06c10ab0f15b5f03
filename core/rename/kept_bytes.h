#pragma once

#include <string>
#include <string_view>

namespace korvel::rename {

// The bytes to give an item whose name `old_name` (its bytes) was shown with U+FFFD for each
// ill-formed run and then edited into `new_name`. Each U+FFFD of `new_name` that stands where the
// shown name had one, in the alignment that keeps the most of the shown name, gets the bytes that
// one stood for; a U+FFFD that was typed or moved stays U+FFFD, and so does one that the old name
// really held. A valid `old_name`, or a `new_name` without U+FFFD, gives `new_name` as it is.
std::string keep_unchanged_bytes(std::string_view old_name, std::string_view new_name);

// The same with the last component of `path` (its real bytes) as the old name; a path that ends
// in no name gives `new_name` as it is.
std::string keep_unchanged_bytes_of(std::string_view path, std::string_view new_name);

}
