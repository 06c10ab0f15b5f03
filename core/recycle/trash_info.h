#pragma once

#include <cstddef>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace korvel::recycle {

// The contents of a ".trashinfo" file: the item's path (absolute for the home trash, relative to
// the volume's top folder for a volume's trash), escaped as a URI path, and the local deletion time.
std::string write_trash_info(std::string_view path, std::time_t deleted);

// The unescaped path of a ".trashinfo" file's "Path" key; none when the text has none or it is
// not well escaped.
std::optional<std::string> read_trash_info_path(std::string_view contents);

// The first bytes of the ".trashinfo" file `name` in the open "info" folder, up to `limit` or a
// little more, read without following a link at its name or waiting on a FIFO; none when it is
// not a plain file that can be read.
std::optional<std::string> read_trash_info_file(int info, std::string const& name, std::size_t limit);

std::string escape_trash_path(std::string_view path);
std::optional<std::string> unescape_trash_path(std::string_view text);

}
