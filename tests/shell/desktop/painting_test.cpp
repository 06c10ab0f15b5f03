/*
 * Checks the two steps that decide whether WebKit paints on the CPU. gl_devices_from reduces the
 * extension strings of the devices to one GlDevices value, and choose_painting turns such a value
 * into the environment variable WEBKIT_SKIA_ENABLE_CPU_RENDERING. The second step also depends on
 * what the environment already holds, so its test sets two variables for each case and puts them
 * back at the end.
 */
#include "shell/hosts/desktop/painting.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

using korvel::shell::choose_painting;
using korvel::shell::gl_devices_from;
using korvel::shell::GlDevices;

namespace {

constexpr char software[] = "EGL_MESA_device_software EGL_EXT_device_drm_render_node";
constexpr char gpu[] = "EGL_EXT_device_drm EGL_EXT_device_drm_render_node";

std::optional<std::string> variable(char const* name)
{
    char const* value = std::getenv(name);
    // Unset and empty are kept apart, as the cases below need. The value is copied because a later
    // setenv or unsetenv may invalidate what getenv returned.
    return value ? std::optional<std::string>(value) : std::nullopt;
}

void set_variable(char const* name, std::optional<std::string> const& value)
{
    if (value)
        setenv(name, value->c_str(), 1);
    else
        unsetenv(name);
}

}

TEST(Painting, OnlySoftwareDevicesMeanNoGpu)
{
    // No device at all counts as software only, while a single device without the software word is
    // enough for hardware, even if its string is empty.
    struct Case {
        std::vector<std::string> devices;
        GlDevices expected;
    } const cases[] = {
        { {}, GlDevices::software_only },
        { { software }, GlDevices::software_only },
        { { software, software }, GlDevices::software_only },
        { { gpu }, GlDevices::hardware },
        { { software, gpu }, GlDevices::hardware },
        { { "" }, GlDevices::hardware },
        // A whole word only.
        { { "EGL_MESA_device_software_two" }, GlDevices::hardware },
        { { "EGL_EXT_device_drm EGL_MESA_device_software" }, GlDevices::software_only },
    };
    for (auto const& [devices, expected] : cases)
        EXPECT_EQ(gl_devices_from(devices), expected) << (devices.empty() ? "(none)" : devices.front());
}

TEST(Painting, WebKitPaintsOnTheCpuOnlyWithoutAGpuAndOnlyUnlessTheUserChose)
{
    // A value already chosen is left alone, even "0" without a GPU. Otherwise "1" is set for
    // software-only devices or when software GL is forced; an unknown result sets nothing, and "0"
    // or an empty text does not count as forcing.
    struct Case {
        GlDevices devices;
        std::optional<std::string> chosen;       // WEBKIT_SKIA_ENABLE_CPU_RENDERING before.
        std::optional<std::string> forced;       // LIBGL_ALWAYS_SOFTWARE.
        std::optional<std::string> expected;
    } const cases[] = {
        { GlDevices::software_only, std::nullopt, std::nullopt, "1" },
        { GlDevices::hardware, std::nullopt, std::nullopt, std::nullopt },
        { GlDevices::unknown, std::nullopt, std::nullopt, std::nullopt },
        { GlDevices::software_only, "0", std::nullopt, "0" },
        { GlDevices::hardware, "1", std::nullopt, "1" },
        { GlDevices::hardware, std::nullopt, "1", "1" },
        { GlDevices::hardware, std::nullopt, "0", std::nullopt },
        { GlDevices::hardware, std::nullopt, "", std::nullopt },
    };
    auto saved_choice = variable("WEBKIT_SKIA_ENABLE_CPU_RENDERING");
    auto saved_force = variable("LIBGL_ALWAYS_SOFTWARE");
    for (auto const& [devices, chosen, forced, expected] : cases) {
        // Both variables are set afresh for each case, since the call before may have changed the
        // first one.
        set_variable("WEBKIT_SKIA_ENABLE_CPU_RENDERING", chosen);
        set_variable("LIBGL_ALWAYS_SOFTWARE", forced);
        choose_painting(devices);
        EXPECT_EQ(variable("WEBKIT_SKIA_ENABLE_CPU_RENDERING"), expected)
            << int(devices) << " " << chosen.value_or("-") << " " << forced.value_or("-");
    }
    // The environment belongs to the whole process, so later tests would see the last case. The
    // loop uses EXPECT, which does not return on failure, so these lines are still reached.
    set_variable("WEBKIT_SKIA_ENABLE_CPU_RENDERING", saved_choice);
    set_variable("LIBGL_ALWAYS_SOFTWARE", saved_force);
}
