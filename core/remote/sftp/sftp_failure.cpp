/*
 * Turns the failure of a request into the core Error its caller reports. sftp_error handles each
 * alternative of the variant, so a new one without a handler does not compile.
 */
#include "core/remote/sftp/sftp_failure.h"

#include <array>
#include <string>

namespace korvel::remote::sftp {

namespace {

// The position is the status code, so the order must stay: index 4 is "Failure".
constexpr std::array<char const*, 9> status_names {
    "Ok", "Eof", "No such file", "Permission denied", "Failure", "Bad message", "No connection",
    "Connection lost", "Operation unsupported",
};

constexpr std::uint32_t status_no_such_file = 2;
constexpr std::uint32_t status_permission_denied = 3;

// Joins several lambdas into one visitor with a single overload set.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
// clang 14 deduces no aggregate's template arguments without a guide.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}

std::string status_name(std::uint32_t code)
{
    if (code < status_names.size())
        return status_names[code];
    // Codes from 9 on have no name here: 9 gives "Status 9".
    return "Status " + std::to_string(code);
}

Error sftp_error(std::string_view server_path, SftpFailure const& failure)
{
    return std::visit(
        Overloaded {
            [&](StatusFailure const& status) {
                if (status.code == status_no_such_file)
                    return Error::not_found(server_path);
                if (status.code == status_permission_denied)
                    return Error::permission_denied(server_path);
                // The server's own words come first; without them code 4 on /a gives "/a:
                // Failure". The reference keeps the conditional's temporary string alive.
                auto const& text = status.message.empty() ? status_name(status.code) : status.message;
                return Error::other(std::string(server_path) + ": " + text);
            },
            [](TimeoutFailure const&) { return Error::other("The server stopped answering."); },
            [](AbandonedFailure const&) { return Error::cancelled(); },
            [&](ClientFailure const& client) {
                return Error::other(std::string(server_path) + ": " + client.text);
            },
        },
        failure);
}

}
