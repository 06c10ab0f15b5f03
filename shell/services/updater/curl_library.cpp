/*
 * Loads libcurl at run time and fills a table of function pointers, so the program itself need not
 * link to it. The first call to curl_library does the work, and later calls get the same table or
 * the same error.
 */
#include "shell/services/updater/curl_library.h"

#include <dlfcn.h>

namespace korvel::shell::updater {

namespace {

// The field's own type decides the cast, so each name must be paired with the field declared for
// that function.
template<typename Function>
bool find(void* library, char const* name, Function& function, std::string& error)
{
    function = reinterpret_cast<Function>(dlsym(library, name));
    if (!function)
        error = std::string("libcurl has no ") + name;
    return function != nullptr;
}

struct Loaded {
    CurlLibrary library {};
    bool ok { false };
    std::string error;
};

Loaded load()
{
    Loaded loaded;
    // Never closed: libcurl's global state lives as long as the process.
    void* handle = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // dlerror may return null, which a std::string cannot be built from.
        char const* reason = dlerror();
        loaded.error = reason ? reason : "libcurl.so.4 cannot be loaded";
        return loaded;
    }
    auto& library = loaded.library;
    // Stops at the first missing function, so the error names that one.
    loaded.ok = find(handle, "curl_global_init", library.global_init, loaded.error)
        && find(handle, "curl_easy_init", library.easy_init, loaded.error)
        && find(handle, "curl_easy_setopt", library.easy_setopt, loaded.error)
        && find(handle, "curl_easy_perform", library.easy_perform, loaded.error)
        && find(handle, "curl_easy_getinfo", library.easy_getinfo, loaded.error)
        && find(handle, "curl_easy_strerror", library.easy_strerror, loaded.error)
        && find(handle, "curl_easy_cleanup", library.easy_cleanup, loaded.error);
    // Needs the pointers found above, and must come before any other use of the library.
    if (loaded.ok && library.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        loaded.ok = false;
        loaded.error = "libcurl could not be set up";
    }
    return loaded;
}

}

CurlLibrary const* curl_library(std::string& error)
{
    // Initialised once even when threads race here. A failure is kept too, so it is not tried
    // again until the process restarts.
    static Loaded const loaded = load();
    if (!loaded.ok) {
        error = loaded.error;
        return nullptr;
    }
    return &loaded.library;
}

}
