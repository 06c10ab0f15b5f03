#pragma once

#include <span>
#include <string>

namespace korvel::shell {

// What draws GL on this machine, as far as EGL's devices tell.
enum class GlDevices {
    hardware,      // At least one GPU.
    software_only, // Only Mesa's software renderer (no GPU, or none the drivers can use).
    unknown,       // EGL cannot list its devices.
};

// From the extension string of each device EGL lists.
GlDevices gl_devices_from(std::span<std::string const> device_extensions);

// Asks EGL (a few milliseconds; nothing is initialised).
GlDevices machine_gl_devices();

// WebKit paints its layers through GL by default. On a software renderer that is far slower than
// painting them on the CPU (a scrolled frame of a big folder took 25-60 ms, not 17-19), so there
// the web processes are told to paint on the CPU, unless the user chose for themselves. Call
// before the first web context exists, while the program has no other thread that reads the
// environment.
void choose_painting(GlDevices devices);

}
