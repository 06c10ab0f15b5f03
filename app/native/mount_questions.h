#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvel::native {

// What a share's server asks for before it mounts, as GIO's mount operation reports it.
struct ShareLoginQuestion {
    std::string host;
    std::string message; // GIO's text, without its first line ("Authentication Required").
    std::string user;    // The user and the domain to offer.
    std::string domain;
    bool ask_user { false };
    bool ask_domain { false };
    bool ask_password { false };
    bool anonymous { false }; // The server lets the user in as a guest.
    bool can_save { false };  // GVfs can keep the password in the keyring.
    bool retry { false };     // The last answer did not work.
};

struct ShareLogin {
    bool anonymous { false };
    std::optional<std::string> user;
    std::optional<std::string> domain;
    std::string password;
    bool remember { false };
};

// How a mount asks the page its questions. Each call blocks its thread until the user answers
// or the question's deadline passes; none means the user cancelled.
class MountQuestions {
public:
    virtual ~MountQuestions() = default;
    virtual std::optional<ShareLogin> login(ShareLoginQuestion const& question) = 0;
    virtual std::optional<std::uint32_t> choose(
        std::string const& host, std::string const& message, std::vector<std::string> const& choices) = 0;
};

// The desktop's own dialogs for a mount: GIO runs the mount on `context` (the GTK main loop's),
// where the operation shows its dialogs itself.
class MountDialogs {
public:
    virtual ~MountDialogs() = default;
    virtual GMainContext* context() = 0;
    // Called on that context; a new reference.
    virtual GMountOperation* create_operation() = 0;
};

// Who answers a mount's questions: the desktop's dialogs where there are some, else the page.
struct MountAsking {
    MountDialogs* dialogs { nullptr };
    MountQuestions* questions { nullptr };
};

}
