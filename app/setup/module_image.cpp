#include "app/setup/module_image.h"

#include "core/util/fd.h"
#include "core/util/write_all.h"

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel {

namespace {

constexpr char memory_file_name[] = "korvel-module";
// MFD_EXEC (Linux 6.3 on, newer than these headers): the kernel may otherwise make the file one
// that code cannot be mapped from. Older kernels refuse the flag.
constexpr unsigned memory_file_executable = 0x0010;

Fd make_memory_file()
{
    int fd = memfd_create(memory_file_name, MFD_CLOEXEC | memory_file_executable);
    if (fd < 0 && errno == EINVAL)
        fd = memfd_create(memory_file_name, MFD_CLOEXEC);
    return Fd(fd);
}

bool is_same_file(char const* path, int fd)
{
    struct stat named { };
    struct stat held { };
    return stat(path, &named) == 0 && fstat(fd, &held) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

// The file's name under the process's own id: under /proc/self another process would find a file
// of its own. Where /proc shows another namespace's process ids, only /proc/self names it.
std::string name_of(int fd)
{
    auto own = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(fd);
    if (is_same_file(own.c_str(), fd))
        return own;
    return "/proc/self/fd/" + std::to_string(fd);
}

}

void* load_module_image(std::string_view image, std::string& error)
{
    auto memory = make_memory_file();
    if (!memory) {
        error = std::string("cannot make a memory file: ") + std::strerror(errno);
        return nullptr;
    }
    if (int failed = write_all(memory.get(), image); failed != 0) {
        error = std::string("cannot write the memory file: ") + std::strerror(failed);
        return nullptr;
    }
    auto* handle = dlopen(name_of(memory.get()).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        error = dlerror();
        return nullptr;
    }
    // Held to the end: leak reports, the last to read the module, come after every destructor.
    (void)memory.release();
    return handle;
}

}
