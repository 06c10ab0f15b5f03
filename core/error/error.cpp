/*
 * Builds errors and words them for the user. A system failure starts as an errno, becomes an
 * IoError with a kind and a description, and is then tied to a path: the four common kinds keep
 * just the path, the others carry the IoError inside an Io error. Paths are made valid UTF-8 only
 * when the message is written. The last two functions tie an existing error to another path.
 */
#include "core/error/error.h"

#include "core/util/utf8.h"

#include <cstring>
#include <optional>

namespace korvel {

namespace {

// A code not listed becomes Io and so keeps its number and system text in the final message; a
// listed one loses both once it is tied to a path.
ErrorKind classify_errno(int code)
{
    switch (code) {
    case ENOENT:
        return ErrorKind::NotFound;
    case EACCES:
    case EPERM:
        return ErrorKind::PermissionDenied;
    case EEXIST:
        return ErrorKind::AlreadyExists;
    case ENOTDIR:
        return ErrorKind::NotADirectory;
    default:
        return ErrorKind::Io;
    }
}

std::string quoted(std::string_view text)
{
    std::string out = "\u201C";
    out += text;
    out += "\u201D";
    return out;
}

// The four common kinds, which keep only the path.
std::optional<Error> of_common_kind(ErrorKind kind, std::string_view path)
{
    switch (kind) {
    case ErrorKind::NotFound:
        return Error::not_found(path);
    case ErrorKind::PermissionDenied:
        return Error::permission_denied(path);
    case ErrorKind::AlreadyExists:
        return Error::already_exists(path);
    case ErrorKind::NotADirectory:
        return Error::not_a_directory(path);
    default:
        return std::nullopt;
    }
}

}

IoError IoError::from_errno(int code)
{
    char buffer[256];
    // GNU strerror_r answers a pointer that may or may not be the buffer.
    char const* text = strerror_r(code, buffer, sizeof buffer);
    return IoError(code, classify_errno(code), text);
}

IoError IoError::custom(std::string description, ErrorKind kind)
{
    // Code 0 marks a failure that has no errno, and description() then leaves out the number.
    return IoError(0, kind, std::move(description));
}

std::string IoError::description() const
{
    if (m_code == 0)
        return m_text;
    return m_text + " (os error " + std::to_string(m_code) + ")";
}

Error Error::not_found(std::string_view path) { return Error(ErrorKind::NotFound, std::string(path)); }
Error Error::permission_denied(std::string_view path) { return Error(ErrorKind::PermissionDenied, std::string(path)); }
Error Error::already_exists(std::string_view path) { return Error(ErrorKind::AlreadyExists, std::string(path)); }
Error Error::not_a_directory(std::string_view path) { return Error(ErrorKind::NotADirectory, std::string(path)); }
Error Error::invalid_name(std::string_view name) { return Error(ErrorKind::InvalidName, std::string(name)); }
Error Error::into_itself(std::string_view verb, std::string_view path)
{
    // The verb travels in the text field, so "copy" gives a message that begins with "Cannot
    // copy".
    return Error(ErrorKind::IntoItself, std::string(path), std::string(verb));
}
Error Error::cancelled() { return Error(ErrorKind::Cancelled, { }); }
Error Error::io(std::string_view path, IoError error)
{
    return Error(ErrorKind::Io, std::string(path), { }, std::move(error));
}
Error Error::other(std::string message) { return Error(ErrorKind::Other, { }, std::move(message)); }

std::string Error::message() const
{
    switch (m_kind) {
    case ErrorKind::NotFound:
        return quoted(lossy_utf8(m_path)) + " does not exist";
    case ErrorKind::PermissionDenied:
        return "Permission denied for " + quoted(lossy_utf8(m_path));
    case ErrorKind::AlreadyExists:
        return quoted(lossy_utf8(m_path)) + " already exists";
    case ErrorKind::NotADirectory:
        return quoted(lossy_utf8(m_path)) + " is not a folder";
    case ErrorKind::InvalidName:
        // This field holds a name here and is printed unconverted, so the caller has to pass valid
        // UTF-8, as create_links does.
        return quoted(m_path) + " is not a valid name";
    case ErrorKind::IntoItself:
        return "Cannot " + m_text + " " + quoted(lossy_utf8(m_path)) + " into itself";
    case ErrorKind::Cancelled:
        return "The operation was cancelled";
    case ErrorKind::Io:
        return lossy_utf8(m_path) + ": " + (m_io ? m_io->description() : std::string());
    case ErrorKind::Other:
        return m_text;
    }
    return m_text;
}

Error error_from_io(std::string_view path, IoError error)
{
    // A common kind drops the description, even a custom one: only the path reaches the message.
    if (auto common = of_common_kind(error.kind(), path))
        return *common;
    return Error::io(path, std::move(error));
}

Error error_from_io(std::string_view path, int errno_value)
{
    return error_from_io(path, IoError::from_errno(errno_value));
}

Error io_failure_on(std::string_view path, Error failure)
{
    // A cancellation concerns no path and passes through unchanged. A failure without an IoError
    // is wrapped with its message and kind: NotFound comes out as NotFound for the new path, while
    // Other becomes an Io error with the path before its message.
    if (failure.is(ErrorKind::Cancelled))
        return failure;
    return error_from_io(path, failure.io_error().value_or(IoError::custom(failure.message(), failure.kind())));
}

Error told_of(Error const& error, std::string_view path)
{
    if (error.io_error())
        return error_from_io(path, *error.io_error());
    // Unlike io_failure_on, this wraps nothing: an InvalidName, for example, has neither an
    // IoError nor a common kind and keeps the name it was made with.
    if (auto common = of_common_kind(error.kind(), path))
        return *common;
    return error;
}

}
