/*
 * Unpacks the extension's shared object, embedded in the program, into a fresh private folder and
 * points a WebKit context at it. create makes the folder first and then writes the image; the
 * returned object owns both and deletes them when destroyed, so it has to outlive any loading from
 * that folder.
 */
#include "shell/hosts/desktop/web_extension.h"

#include "shell/assets/embedded_file.h"

#include <glib/gstdio.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

// The extension's shared object as the build made it, linked into the desktop module.
KORVEL_EMBED_FILE(korvel_web_extension, KORVEL_WEB_EXTENSION_FILE)

namespace korvel::shell {

namespace {

constexpr char file_name[] = "korvel-web-extension.so";

std::string file_in(std::string const& folder)
{
    return folder + "/" + file_name;
}

// Writes the whole image into a file that did not exist, readable by the user alone.
bool write_image(std::string const& path, std::string_view image, std::string& error)
{
    // O_EXCL makes an existing file or link an error instead of writing through it. Mode 0400
    // binds later opens only; this descriptor can still write.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0400);
    if (fd < 0) {
        error = std::string("cannot make ") + path + ": " + std::strerror(errno);
        return false;
    }
    // A write may take only part of the image, so what was written is cut off the front until
    // nothing is left.
    while (!image.empty()) {
        auto written = write(fd, image.data(), image.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            error = std::string("cannot write ") + path + ": " + std::strerror(errno);
            close(fd);
            return false;
        }
        image.remove_prefix(std::size_t(written));
    }
    // Some file systems report a failed write only on close, so the image counts as written only
    // after this.
    if (close(fd) != 0) {
        error = std::string("cannot write ") + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}

std::string_view web_extension_image()
{
    return korvel_web_extension();
}

std::unique_ptr<WebExtensionFolder> WebExtensionFolder::create(std::string const& parent, std::string_view image, std::string& error)
{
    // Made by mkdtemp: new, the user's own, mode 0700.
    char* made = g_build_filename(parent.c_str(), "korvel-web-XXXXXX", nullptr);
    // Replaces the X's in `made` itself, which holds the real path afterwards.
    if (!g_mkdtemp_full(made, 0700)) {
        error = std::string("cannot make a folder in ") + parent + ": " + std::strerror(errno);
        g_free(made);
        return nullptr;
    }
    // From here the destructor cleans up, so a failed write_image removes the partial file and the
    // folder.
    std::unique_ptr<WebExtensionFolder> folder(new WebExtensionFolder(made));
    g_free(made);
    if (!image.empty() && !write_image(file_in(folder->m_folder), image, error))
        return nullptr;
    return folder;
}

WebExtensionFolder::WebExtensionFolder(std::string folder)
    : m_folder(std::move(folder))
{
}

WebExtensionFolder::~WebExtensionFolder()
{
    // The file goes first, as rmdir removes only an empty folder. Without an image there is no
    // file, and the failed unlink is ignored.
    g_unlink(file_in(m_folder).c_str());
    g_rmdir(m_folder.c_str());
}

void WebExtensionFolder::use_in(WebKitWebContext* context) const
{
    webkit_web_context_set_web_extensions_directory(context, m_folder.c_str());
}

}
