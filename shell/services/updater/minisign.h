#pragma once

#include "shell/services/updater/outcome.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace korvel::shell::updater {

// A minisign Ed25519 public key.
struct PublicKey {
    std::array<std::uint8_t, 8> key_id {};
    std::array<std::uint8_t, 32> key {};
};

// A minisign signature of the prehashed form ("ED": Ed25519 over the BLAKE2b-512 of the file).
struct Signature {
    std::array<std::uint8_t, 8> key_id {};
    std::array<std::uint8_t, 64> signature {};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature {};
};

// The configuration's form: the base64 of the whole public-key file, 152 characters.
Outcome<PublicKey> parse_public_key(std::string_view encoded);
// The text of a .minisig file. The legacy unhashed form ("Ed") is refused.
Outcome<Signature> parse_signature(std::string_view text);

// Checks the signature of a file whose BLAKE2b-512 is `file_hash` against `key`, then the global
// signature over the signature and its trusted comment, then that the comment is `expected_comment`.
Outcome<Done> verify(PublicKey const& key, Signature const& signature, std::array<std::uint8_t, 64> const& file_hash,
    std::string_view expected_comment);

}
