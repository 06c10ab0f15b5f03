#pragma once

#include <optional>
#include <string>
#include <vector>

namespace korvel::create {

struct Template {
    std::string name; // lossy
    std::string path; // lossy
};

// HOME/Templates when the home folder is known and that path is a folder (links followed).
std::optional<std::string> templates_dir();

// The regular, visible files of the templates folder in natural order of their names. Never
// fails: whatever cannot be read is left out.
std::vector<Template> templates();
std::vector<Template> templates_in(std::string const& folder);

}
