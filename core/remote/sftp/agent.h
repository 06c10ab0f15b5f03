#pragma once

#include "core/error/result.h"
#include "core/remote/sftp/auth.h"

#include <vector>

namespace korvel::remote::sftp {

// One identity the agent holds: the key's blob and its comment.
struct AgentIdentity {
    std::string blob;
    std::string comment;
};

// The identities of an agent's answer to a request for them (the message after its length);
// none when it is another answer or malformed.
std::vector<AgentIdentity> read_identities_answer(std::string_view message);

// Offers the agent's keys at SSH_AUTH_SOCK in its order, certificates skipped and, with
// identitiesOnly and configured files, only keys that match a candidate's ".pub". Each offered key
// is appended to `offered`. True when logged in; agent failures are silent. libssh sees only those
// keys, through an agent of ours that forwards their signing to the real agent.
Result<bool> try_agent(LoginContext const& context, std::vector<PublicKey>& offered);

}
