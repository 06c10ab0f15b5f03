#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvel {

// The order is the kind's number; the command layer's code table reads it.
enum class ErrorKind : std::uint8_t {
    NotFound,
    PermissionDenied,
    AlreadyExists,
    NotADirectory,
    InvalidName,
    IntoItself,
    Cancelled,
    Io,
    Other,
};

// A system I/O failure: the errno it came from (0 for one made by the program) and its description.
class IoError {
public:
    static IoError from_errno(int code);
    // A failure made by the program, such as a write that took no bytes. `kind` decides how
    // error_from_io classifies it; it defaults to "any other kind".
    static IoError custom(std::string description, ErrorKind kind = ErrorKind::Io);

    int code() const { return m_code; }
    ErrorKind kind() const { return m_kind; }
    // "No such file or directory (os error 2)" for a system error, the text itself otherwise.
    std::string description() const;

private:
    IoError(int code, ErrorKind kind, std::string text)
        : m_code(code), m_kind(kind), m_text(std::move(text)) { }
    int m_code { 0 };
    ErrorKind m_kind { ErrorKind::Io };
    std::string m_text;
};

// The one failure type of the core. Paths are kept as the bytes the system gave; messages show
// them with U+FFFD in place of ill-formed UTF-8.
class Error {
public:
    static Error not_found(std::string_view path);
    static Error permission_denied(std::string_view path);
    static Error already_exists(std::string_view path);
    static Error not_a_directory(std::string_view path);
    static Error invalid_name(std::string_view name);
    static Error into_itself(std::string_view verb, std::string_view path);
    static Error cancelled();
    static Error io(std::string_view path, IoError error);
    static Error other(std::string message);

    ErrorKind kind() const { return m_kind; }
    // The path (or, for InvalidName, the name) the error concerns; empty for Cancelled and Other.
    std::string const& path() const { return m_path; }
    std::string const& verb() const { return m_text; }
    std::optional<IoError> const& io_error() const { return m_io; }
    bool is(ErrorKind kind) const { return m_kind == kind; }

    std::string message() const;

private:
    Error(ErrorKind kind, std::string path, std::string text = { }, std::optional<IoError> io = { })
        : m_kind(kind), m_path(std::move(path)), m_text(std::move(text)), m_io(std::move(io)) { }

    ErrorKind m_kind;
    std::string m_path;
    std::string m_text; // The verb of IntoItself, the message of Other.
    std::optional<IoError> m_io;
};

// The one way a system failure becomes an Error: the four common kinds keep only the path.
Error error_from_io(std::string_view path, IoError error);
Error error_from_io(std::string_view path, int errno_value);
// The same failure, told of `path`: a move's source whose removal failed on an item inside it.
Error told_of(Error const& error, std::string_view path);
// A read or write of `path` that broke off (a server's file), as an input/output error on it:
// the four common kinds keep only the path, any other failure carries its own text. Cancelled
// stays as it is.
Error io_failure_on(std::string_view path, Error failure);

}
