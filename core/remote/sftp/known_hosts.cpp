/*
 * Looks up a server's key in a known-hosts file and appends keys the user has accepted.
 * lookup_host_key splits the text into lines and fields, gathers the entries whose host field
 * matches, and lets decide compare their keys with the presented one. remember_host_key checks the
 * host, creates the folders and appends one line. Both build the host's name with
 * known_hosts_name, so an appended entry is found again by a later lookup for the same host and
 * port.
 */
#include "core/remote/sftp/known_hosts.h"

#include "core/remote/sftp/host_key.h"
#include "core/util/base64.h"
#include "core/util/fd.h"
#include "core/util/read_whole.h"
#include "core/util/utf8.h"
#include "core/util/white_space.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <vector>

namespace korvel::remote::sftp {

namespace {

constexpr std::string_view hashed_prefix = "|1|";

// Keeps empty pieces: "a,,b" gives three, and an empty text gives one. The pieces are views, so
// the text must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (;;) {
        auto end = text.find(separator, start);
        pieces.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            return pieces;
        start = end + 1;
    }
}

// The fields of a line: runs of spaces and tabs separate them, and blanks before the first or
// after the last make no empty field (as OpenSSH reads a hand-edited file).
std::vector<std::string_view> split_fields(std::string_view line)
{
    constexpr std::string_view blanks = " \t";
    std::vector<std::string_view> fields;
    std::size_t start = line.find_first_not_of(blanks);
    while (start != std::string_view::npos) {
        auto end = line.find_first_of(blanks, start);
        fields.push_back(line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        start = end == std::string_view::npos ? end : line.find_first_not_of(blanks, end);
    }
    return fields;
}

bool matches_hashed(std::string_view entry, std::string_view name)
{
    auto rest = entry.substr(hashed_prefix.size());
    auto bar = rest.find('|');
    if (bar == std::string_view::npos)
        return false;
    auto salt = decode_base64(rest.substr(0, bar));
    auto hash = decode_base64(rest.substr(bar + 1));
    // A malformed entry is simply no match, so the other entries of the field still get their
    // turn.
    if (!salt || !hash || salt->empty() || hash->empty())
        return false;
    // Salt and hash are compared as decoded bytes. The name is hashed as known_hosts_name writes
    // it, with brackets and port when the port is not 22.
    return hmac_sha1(*salt, name) == *hash;
}

// A key field's blob, or nothing when it is no base64 of a named key.
std::optional<std::string> decode_key(std::string_view field)
{
    auto blob = decode_base64(field);
    // Guarantees that every blob kept as an entry has a type, which decide compares.
    if (!blob || !key_type_of(*blob))
        return std::nullopt;
    return blob;
}

struct Entry {
    std::uint64_t line;
    std::string blob;
};

HostKeyLookup decide(std::vector<Entry> const& entries, std::string_view key_blob)
{
    auto presented_type = key_type_of(key_blob);
    bool matched = false;
    for (auto const& entry : entries) {
        if (key_type_of(entry.blob) != presented_type)
            continue;
        if (entry.blob != key_blob)
            return { HostKeyLookup::Kind::Changed, entry.line };
        // Does not return yet, because a later entry of the same type may still hold another key.
        matched = true;
    }
    return { matched ? HostKeyLookup::Kind::Known : HostKeyLookup::Kind::Unknown, 0 };
}

bool is_safe_host(std::string_view host)
{
    if (host.empty() || host.front() == '!' || !is_valid_utf8(host))
        return false;
    std::size_t position = 0;
    while (position < host.size()) {
        // Stepping by decoded length relies on the UTF-8 check above.
        auto step = decode_utf8_step(host, position);
        char32_t c = step.code_point;
        bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
        // The test for c < 0x80 must come before the cast: U+012C cut down to a char would be
        // 0x2C, a comma, and a harmless letter would be refused.
        if (control || is_white_space(c) || (c < 0x80 && std::string_view(",#|@*?").find(static_cast<char>(c)) != std::string_view::npos))
            return false;
        position += step.length;
    }
    return true;
}

Result<void> make_folders(std::string const& folder)
{
    // Starting at 1 skips the root slash. "/srv/app/ssh" makes "/srv", then "/srv/app", then the
    // whole path, where find returns npos and the loop ends. Folders that exist already pass as
    // EEXIST.
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        auto prefix = folder.substr(0, slash);
        // Like OpenSSH, only the owner may enter a folder we make for known_hosts.
        if (!prefix.empty() && ::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
            return error_from_io(prefix, errno);
        if (slash == std::string::npos)
            return { };
    }
}

Result<void> write_all(int fd, std::string_view bytes, std::string const& path)
{
    while (!bytes.empty()) {
        auto written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        // A write that takes no bytes is reported as EIO, since retrying it could loop forever.
        if (written <= 0)
            return error_from_io(path, written < 0 ? errno : EIO);
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return { };
}

}

std::string known_hosts_name(std::string_view host, std::uint16_t port)
{
    if (port == 22)
        return std::string(host);
    // Appended piece by piece: g++ 12 at -O3 warns falsely (-Wrestrict) about "literal" + string.
    std::string name = "[";
    name += host;
    name += "]:";
    name += std::to_string(port);
    return name;
}

bool match_host_entry(std::string_view field, std::string_view name)
{
    for (auto entry : split(field, ',')) {
        // An entry with the hashed prefix is compared only as a hash, never as literal text.
        if (entry.starts_with(hashed_prefix) ? matches_hashed(entry, name) : entry == name)
            return true;
    }
    return false;
}

HostKeyLookup lookup_host_key(std::string const& known_hosts, std::string_view host, std::uint16_t port,
    std::string_view key_blob)
{
    // O_NONBLOCK keeps the open from waiting for a writer if the path is a named pipe.
    Fd fd(::open(known_hosts.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd)
        return { HostKeyLookup::Kind::Unknown, 0 };
    auto text = read_whole(fd.get());
    if (!text)
        return { HostKeyLookup::Kind::Unreadable, 0 };

    auto name = known_hosts_name(host, port);
    std::vector<Entry> entries;
    bool revoked = false;
    std::uint64_t number = 0;
    auto lines = split(*text, '\n');
    // A final line feed leaves an empty piece after it that is not a line of the file.
    if (!text->empty() && text->back() == '\n')
        lines.pop_back();
    for (auto line : lines) {
        // Counted before any line is skipped, so the number agrees with an editor's when the user
        // is told which line to remove.
        ++number;
        // A line we cannot read tells us nothing; it must not hide the lines after it.
        if (line.starts_with('#') || !is_valid_utf8(line))
            continue;
        auto fields = split_fields(line);
        if (fields.empty() || fields.front().starts_with('#'))
            continue;
        // The marker shifts the fields by one, which puts the key in fields[3]. The host field is
        // not looked at, so a revoked key is refused for every host.
        if (fields.front() == "@revoked") {
            auto blob = fields.size() >= 4 ? decode_key(fields[3]) : std::nullopt;
            revoked = revoked || (blob && *blob == key_blob);
            continue;
        }
        // The type written in fields[1] is not used; the type comes from the decoded blob itself.
        if (fields.size() < 3 || !match_host_entry(fields[0], name))
            continue;
        if (auto blob = decode_key(fields[2]))
            entries.push_back({ number, std::move(*blob) });
    }
    // Checked after the whole file is read, so a revocation wins over a matching entry wherever
    // either stands.
    if (revoked)
        return { HostKeyLookup::Kind::Revoked, 0 };
    return decide(entries, key_blob);
}

Result<void> remember_host_key(std::string const& known_hosts, std::string_view host, std::uint16_t port,
    std::string_view key_blob)
{
    auto key_type = key_type_of(key_blob);
    // Comes before any folder or file is created, so a refusal leaves the disk untouched.
    if (!is_safe_host(host) || !key_type)
        return Error::other("“" + lossy_utf8(host) + "” can’t be written to known_hosts");
    auto slash = known_hosts.rfind('/');
    // A path without a slash, or with its only slash at the start, has no folder to create.
    if (slash != std::string::npos && slash > 0)
        TRY(make_folders(known_hosts.substr(0, slash)));

    // Reading is needed for the look at the last byte below; O_APPEND puts the new line at the end
    // even if the file has grown since.
    Fd fd(::open(known_hosts.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666));
    if (!fd)
        return error_from_io(known_hosts, errno);
    struct stat st { };
    if (::fstat(fd.get(), &st) != 0)
        return error_from_io(known_hosts, errno);
    bool needs_line_feed = st.st_size == 0;
    if (st.st_size > 0) {
        char last = 0;
        // For a file of 120 bytes this reads the byte at offset 119. Without the check, the new
        // entry would run on from an unfinished last line and both would be misread.
        auto got = ::pread(fd.get(), &last, 1, st.st_size - 1);
        if (got != 1)
            return error_from_io(known_hosts, got < 0 ? errno : EIO);
        needs_line_feed = last != '\n';
    }
    std::string line = needs_line_feed ? "\n" : "";
    // The line is built whole so that it normally reaches the file in a single append.
    line += known_hosts_name(host, port) + " " + *key_type + " " + encode_base64(key_blob) + "\n";
    return write_all(fd.get(), line, known_hosts);
}

}
