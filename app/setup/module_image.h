#pragma once

#include <string>
#include <string_view>

namespace korvel {

// Loads the shared object whose whole file is `image` as dlopen loads a file, binding all its
// symbols at once, and answers dlopen's handle; nothing when it cannot be loaded, and `error` then
// says why. The image is a memory file for the life of the process, under a name that other
// processes can open too (debuggers and the sanitizers' symbolizers read the module through it),
// so the module is never unloaded.
void* load_module_image(std::string_view image, std::string& error);

}
