#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace korvel {

// Helpers for the folders of small records that each process writes under a name beginning with
// its process id ("1234-…"), which a later start clears up after a process that ended.

// The names in `folder`, without "." and ".."; none when it cannot be read.
std::vector<std::string> names_in(std::string const& folder);

// The process a record's name belongs to, when that process has ended; none for this process's
// own records, for those of a running one and for names not of that form.
std::optional<pid_t> ended_owner(std::string const& name);

// The file's first bytes, `limit` or a little more, without following a link at its name; empty
// when it cannot be opened.
std::string read_small_file(std::string const& path, std::size_t limit);

}
