#include "app/setup/load_desktop.h"

#include "app/setup/module_image.h"

#include <dlfcn.h>

#include <string_view>

// The desktop module as the build made it, linked into the program.
asm(".section .rodata.korvel_desktop_module,\"a\"\n"
    ".balign 16\n"
    "korvel_desktop_module_start:\n"
    ".incbin \"" KORVEL_DESKTOP_MODULE_FILE "\"\n"
    "korvel_desktop_module_end:\n"
    ".previous\n");
extern "C" char const korvel_desktop_module_start[];
extern "C" char const korvel_desktop_module_end[];

namespace korvel {

std::unique_ptr<DesktopWindow> open_desktop(shell::Application& app, shell::DesktopOptions options, std::string& error)
{
    std::string_view image { korvel_desktop_module_start, std::size_t(korvel_desktop_module_end - korvel_desktop_module_start) };
    auto* module = load_module_image(image, error);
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
