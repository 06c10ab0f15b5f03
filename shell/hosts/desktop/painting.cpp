/*
 * Finds out whether EGL lists any device that is not Mesa's software one, and from that decides
 * whether to set the environment variable that makes WebKit paint on the CPU. machine_gl_devices
 * gathers the extension strings, gl_devices_from judges them, and choose_painting acts on the
 * answer.
 */
#include "shell/hosts/desktop/painting.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <array>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace korvel::shell {

namespace {

constexpr char cpu_painting_variable[] = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

// Compares whole space-separated names, so a name that merely begins with `name` does not match.
bool has_extension(std::string_view extensions, std::string_view name)
{
    while (!extensions.empty()) {
        auto end = extensions.find(' ');
        if (extensions.substr(0, end) == name)
            return true;
        if (end == std::string_view::npos)
            break;
        extensions.remove_prefix(end + 1);
    }
    return false;
}

}

// One device without the software extension is enough for `hardware`; an empty list gives
// `software_only`.
GlDevices gl_devices_from(std::span<std::string const> device_extensions)
{
    for (auto const& extensions : device_extensions) {
        if (!has_extension(extensions, "EGL_MESA_device_software"))
            return GlDevices::hardware;
    }
    return GlDevices::software_only;
}

GlDevices machine_gl_devices()
{
    // Null where EGL has no client extensions to report; it then counts as an empty list and the
    // answer is `unknown`.
    char const* client_extensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    auto client = std::string_view(client_extensions ? client_extensions : "");
    if (!has_extension(client, "EGL_EXT_device_enumeration") || !has_extension(client, "EGL_EXT_device_query"))
        return GlDevices::unknown;
    auto query_devices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
    auto query_string = reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(eglGetProcAddress("eglQueryDeviceStringEXT"));
    if (!query_devices || !query_string)
        return GlDevices::unknown;
    std::array<EGLDeviceEXT, 32> devices {};
    EGLint count = 0;
    if (!query_devices(EGLint(devices.size()), devices.data(), &count))
        return GlDevices::unknown;
    std::vector<std::string> extensions;
    for (EGLint index = 0; index < count; ++index) {
        char const* text = query_string(devices[std::size_t(index)], EGL_EXTENSIONS);
        // A device without a string is kept as an empty one, and so counts as hardware.
        extensions.emplace_back(text ? text : "");
    }
    return gl_devices_from(extensions);
}

void choose_painting(GlDevices devices)
{
    // Set to anything, even to nothing or "0", the variable is left as it is.
    if (std::getenv(cpu_painting_variable))
        return;
    char const* forced_software = std::getenv("LIBGL_ALWAYS_SOFTWARE");
    // LIBGL_ALWAYS_SOFTWARE=1 counts as software even where a GPU was found; empty or "0" does
    // not.
    bool software = devices == GlDevices::software_only
        || (forced_software && *forced_software && std::string_view(forced_software) != "0");
    if (software)
        setenv(cpu_painting_variable, "1", 0);
}

}
