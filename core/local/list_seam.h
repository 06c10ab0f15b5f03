#pragma once

#include <functional>
#include <string>

namespace korvel::local_seams {

#ifndef NDEBUG
// Debug builds only, for tests (the program never sets it): runs after a listing has read the
// folder's names and before it reads their metadata, so that a test can change the folder there.
// In a folder of more than 2,048 items, the metadata of the names read first may be read already.
inline std::function<void(std::string const& folder)> after_names_read;
#endif

}
