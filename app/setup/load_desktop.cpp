/*
 * Opens the desktop window through a module embedded in the program: it loads the image, finds the
 * entry function by name and calls it. The cast from dlsym checks nothing, so program and module
 * must agree on the OpenDesktop signature.
 */
#include "app/setup/load_desktop.h"

#include "app/setup/module_image.h"
#include "shell/assets/embedded_file.h"

#include <dlfcn.h>

// The desktop module as the build made it, linked into the program.
KORVEL_EMBED_FILE(korvel_desktop_module, KORVEL_DESKTOP_MODULE_FILE)

namespace korvel {

std::unique_ptr<DesktopWindow> open_desktop(shell::Application& app, shell::DesktopOptions options, std::string& error)
{
    auto* module = load_module_image(korvel_desktop_module(), error);
    if (!module) {
        error = "the desktop window cannot be loaded: " + error;
        return nullptr;
    }
    auto* open = reinterpret_cast<OpenDesktop*>(dlsym(module, open_desktop_entry));
    if (!open) {
        error = std::string("the desktop window cannot be loaded: ") + dlerror();
        return nullptr;
    }
    return open(app, options, error);
}

}
