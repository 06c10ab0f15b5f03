/*
 * Reads the type name at the start of a public key blob and computes the digests that known-hosts
 * checks and prompts rely on.
 */
#include "core/remote/sftp/host_key.h"

#include "core/util/base64.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdint>

namespace korvel::remote::sftp {

std::optional<std::string> key_type_of(std::string_view blob)
{
    // A uint32 length in network order, then that many bytes of name.
    if (blob.size() < 4)
        return std::nullopt;
    std::uint32_t length = 0;
    // The bytes 00 00 00 0B give 11, the length of "ssh-ed25519". The cast keeps a byte above 0x7F
    // from being sign-extended into the higher bits.
    for (int i = 0; i < 4; ++i)
        length = length << 8 | static_cast<std::uint8_t>(blob[i]);
    // Subtracting from the size cannot wrap after the check above, whereas adding 4 to a huge
    // length could.
    if (length == 0 || length > blob.size() - 4)
        return std::nullopt;
    return std::string(blob.substr(4, length));
}

bool is_certificate_type(std::string_view key_type)
{
    return key_type.ends_with("-cert-v01@openssh.com") || key_type.ends_with("-cert-v00@openssh.com");
}

std::string key_fingerprint(std::string_view blob)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(blob.data(), blob.size(), digest, &length, EVP_sha256(), nullptr);
    return "SHA256:" + encode_base64(std::string_view(reinterpret_cast<char const*>(digest), length), false);
}

std::string hmac_sha1(std::string_view key, std::string_view message)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), reinterpret_cast<unsigned char const*>(message.data()),
        message.size(), digest, &length);
    return std::string(reinterpret_cast<char const*>(digest), length);
}

}
