#pragma once

#include <string>
#include <string_view>

namespace korvel::shell::serve {

// A local file opened for the page: any regular file the process can read, hidden ones included.
struct LocalFile {
    int fd { -1 }; // Owned by whoever takes it.
    std::string mime_type;
    int status { 200 }; // 400, 403 or 404 when there is no file to send.
};

// Opens `path` without blocking on a FIFO or taking a terminal. Only absolute paths without NUL.
LocalFile open_local_file(std::string_view path);

std::string local_mime_type(std::string_view path);

}
