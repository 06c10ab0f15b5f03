#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvel::remote::sftp {

// The algorithm name a public-key blob (its SSH wire encoding) starts with: "ssh-ed25519",
// "ecdsa-sha2-nistp256", "ssh-rsa" for every RSA key, a certificate's or security key's own
// name. Nothing when the blob does not start with a readable, non-empty name.
std::optional<std::string> key_type_of(std::string_view blob);

bool is_certificate_type(std::string_view key_type);

// "SHA256:" and the unpadded base64 of the blob's SHA-256 digest, as OpenSSH shows it.
std::string key_fingerprint(std::string_view blob);

// HMAC-SHA1 of `message` keyed with `key`, as hashed known_hosts entries use it.
std::string hmac_sha1(std::string_view key, std::string_view message);

}
