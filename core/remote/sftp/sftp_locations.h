#pragma once

#include "core/error/result.h"
#include "core/remote/url.h"
#include "core/vfs/vfs.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::remote::sftp {

// The parsed location when it names the server of `root`: the host byte for byte and the port
// as an optional value (a port written on one side only is another server); the user is not
// compared. Fails with "“{}” is on another server", quoting the text as given.
Result<RemoteUrl> check_on_server(RemoteUrl const& root, std::string_view location);

// The text of the parent folder; nothing for the top folder or a text that does not parse.
std::optional<std::string> location_parent(std::string_view location);
// The segments from the top folder down; empty for a text that does not parse.
std::vector<Segment> location_segments(std::string_view location);
// The child's location; for a base that does not parse, the base without its trailing "/",
// then "/" and the name. The name is not checked.
std::string location_join(std::string_view base, std::string_view name);

// `path` without its trailing "/", then "/" and `name`: "" and "/" both give "/name".
std::string child_server_path(std::string_view path, std::string_view name);
// True for "" and "/": the server's top folder.
bool is_top_folder(std::string_view server_path);
// Same length, bytes equal with A to Z taken as a to z.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

}
