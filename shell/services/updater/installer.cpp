/*
 * Replaces the installed program with a downloaded one, but only after its signature has been
 * checked. The cheap refusals come first: folder access, then key and signature parsing. After
 * that https_get feeds each chunk to both a running hash and a TemporaryFile, verify judges the
 * finished hash, and commit renames the file over the program. A return before the rename lets
 * TemporaryFile's destructor delete the partial file.
 */
#include "shell/services/updater/installer.h"

#include "shell/services/updater/https_get.h"

#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel::shell::updater {

namespace {

// "/opt/app/korvel" gives "/opt/app", "/korvel" gives "/", and a bare "korvel" gives ".".
std::string folder_of(std::string const& path)
{
    auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Reads errno, so it must follow the failed call directly.
Failure system_failure(char const* what)
{
    return Failure { std::string(what) + ": " + std::strerror(errno) + "." };
}

// The new program's file until it is moved into place; removed unless it was.
class TemporaryFile {
public:
    TemporaryFile() = default;
    TemporaryFile(TemporaryFile const&) = delete;
    TemporaryFile& operator=(TemporaryFile const&) = delete;
    ~TemporaryFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_path.empty())
            ::unlink(m_path.c_str());
    }

    Outcome<Done> create(std::string const& folder)
    {
        for (int attempt = 0; attempt < 8; ++attempt) {
            // Eight random bytes become 16 hex digits plus the terminating zero. O_EXCL refuses an
            // existing name, and only that clash is retried with a new one.
            unsigned char random[8];
            randombytes_buf(random, sizeof random);
            char hex[sizeof random * 2 + 1];
            sodium_bin2hex(hex, sizeof hex, random, sizeof random);
            auto path = folder + "/.korvel-update-" + hex;
            m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (m_fd >= 0) {
                m_path = std::move(path);
                return Done {};
            }
            if (errno != EEXIST)
                return system_failure("The update’s file could not be created");
        }
        return Failure { "The update’s file could not be created." };
    }

    Outcome<Done> write(char const* data, std::size_t length)
    {
        // write may take less than asked: if 4096 of 16384 bytes are taken, the loop goes on with
        // the remaining 12288.
        while (length > 0) {
            auto written = ::write(m_fd, data, length);
            if (written < 0) {
                if (errno == EINTR)
                    continue;
                return system_failure("The update could not be written");
            }
            data += written;
            length -= static_cast<std::size_t>(written);
        }
        return Done {};
    }

    // Executable, on disk, then over `target`, with the folder's entry on disk too.
    Outcome<Done> commit(std::string const& target)
    {
        if (::fchmod(m_fd, 0755) != 0)
            return system_failure("The update could not be made executable");
        // Must precede the rename, or a crash could leave the program's name on a file whose
        // contents never reached the disk.
        if (::fsync(m_fd) != 0)
            return system_failure("The update could not be written");
        int fd = m_fd;
        // Cleared before close, whose failure also releases the descriptor on Linux, so the
        // destructor can't close it twice.
        m_fd = -1;
        if (::close(fd) != 0)
            return system_failure("The update could not be written");
        if (::rename(m_path.c_str(), target.c_str()) != 0)
            return system_failure("The update could not replace the program");
        // The old name is gone, so the destructor has nothing to unlink.
        m_path.clear();
        int folder = ::open(folder_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            ::fsync(folder);
            ::close(folder);
        }
        return Done {};
    }

private:
    int m_fd { -1 };
    std::string m_path;
};

}

std::optional<Failure> install_folder_problem(std::string const& installed_program)
{
    // Renaming over a file needs write access to its folder, not to the file; AT_EACCESS asks for
    // the effective user.
    if (::faccessat(AT_FDCWD, folder_of(installed_program).c_str(), W_OK, AT_EACCESS) != 0)
        return Failure { "Korvel was installed by the system’s package manager; update it there." };
    return std::nullopt;
}

Outcome<Done> download_and_install(InstallRequest const& request)
{
    if (auto problem = install_folder_problem(request.installed_program))
        return *problem;
    if (sodium_init() < 0)
        return Failure { "The signature library could not start." };
    // Both keys are read before the download, so a bad one costs no transfer.
    auto key = parse_public_key(request.public_key);
    if (!key.ok())
        return key.failure();
    if (request.offer.signature.empty())
        return Failure { "The update has no signature." };
    auto signature = parse_signature(request.offer.signature);
    if (!signature.ok())
        return signature.failure();

    TemporaryFile file;
    // The same folder keeps the rename within one file system, where it is atomic.
    if (auto created = file.create(folder_of(request.installed_program)); !created.ok())
        return created;
    crypto_generichash_state hash;
    // No key and 64 output bytes: the plain BLAKE2b-512 that verify expects.
    crypto_generichash_init(&hash, nullptr, 0, crypto_generichash_BYTES_MAX);
    HttpsGet get;
    get.url = request.offer.url;
    get.ca_file = request.ca_file;
    get.max_bytes = max_download_bytes;
    get.on_start = request.on_start;
    get.on_chunk = [&](std::span<char const> chunk) -> Outcome<Done> {
        crypto_generichash_update(&hash, reinterpret_cast<unsigned char const*>(chunk.data()), chunk.size());
        auto written = file.write(chunk.data(), chunk.size());
        if (written.ok() && request.on_progress)
            request.on_progress(chunk.size());
        return written;
    };
    if (auto fetched = https_get(get); !fetched.ok())
        return fetched;
    std::array<std::uint8_t, 64> digest {};
    crypto_generichash_final(&hash, digest.data(), digest.size());
    // For version 1.4.0 this is "korvel 1.4.0 linux-x86_64". Matching it stops a validly signed
    // file of another version or platform from being installed under this offer.
    auto comment = "korvel " + request.offer.version + " " + platform_key;
    if (auto checked = verify(key.value(), signature.value(), digest, comment); !checked.ok())
        return checked;
    return file.commit(request.installed_program);
}

}
