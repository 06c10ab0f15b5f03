/*
 * Reads minisign's key and signature texts into fixed-size arrays and checks a file's hash against
 * them with libsodium. Both parsers split the text into lines, decode the base64 ones and insist
 * on exact sizes, so verify can rely on full arrays. A Signature from parse_signature is only
 * well-formed; its trusted comment means nothing until verify has checked both signatures.
 */
#include "shell/services/updater/minisign.h"

#include <sodium.h>

#include <cstring>
#include <optional>
#include <vector>

namespace korvel::shell::updater {

namespace {

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text)
{
    // An empty buffer has no storage, and libsodium takes no null pointer.
    if (text.empty())
        return std::vector<std::uint8_t>();
    // Base64 decodes to fewer bytes than it has characters, so the text's size is room enough.
    std::vector<std::uint8_t> bytes(text.size());
    std::size_t length = 0;
    // With no ignored characters and no end pointer, libsodium rejects text with stray or
    // left-over characters.
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, nullptr,
            sodium_base64_VARIANT_ORIGINAL)
        != 0)
        return std::nullopt;
    bytes.resize(length);
    return bytes;
}

// The views point into the text, which must outlive them. A final newline adds no empty line:
// "a\n" gives one line, while "a\n\nb" gives three.
std::vector<std::string_view> lines_of(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

constexpr std::string_view untrusted_prefix = "untrusted comment: ";
constexpr std::string_view trusted_prefix = "trusted comment: ";

}

// Base64 is undone twice: once for the whole file, then for its second line, which holds the key.
Outcome<PublicKey> parse_public_key(std::string_view encoded)
{
    if (sodium_init() < 0)
        return Failure { "The signature library could not start." };
    // minisign writes the key id in its comment without leading zeros, so the length varies;
    // anything much longer than a key file is none.
    if (encoded.empty() || encoded.size() > 1024)
        return Failure { "The update key is not a minisign public key." };
    auto file = decode_base64(encoded);
    if (!file)
        return Failure { "The update key is not a minisign public key." };
    auto lines = lines_of(std::string_view(reinterpret_cast<char const*>(file->data()), file->size()));
    if (lines.size() < 2 || !lines[0].starts_with(untrusted_prefix))
        return Failure { "The update key is not a minisign public key." };
    auto bytes = decode_base64(lines[1]);
    // Two bytes of algorithm, 8 of key id and 32 of key make 42.
    if (!bytes || bytes->size() != 42 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd')
        return Failure { "The update key is not a minisign Ed25519 public key." };
    PublicKey key;
    std::memcpy(key.key_id.data(), bytes->data() + 2, 8);
    std::memcpy(key.key.data(), bytes->data() + 10, 32);
    return key;
}

Outcome<Signature> parse_signature(std::string_view text)
{
    if (sodium_init() < 0)
        return Failure { "The signature library could not start." };
    auto lines = lines_of(text);
    if (lines.size() < 4 || !lines[0].starts_with(untrusted_prefix) || !lines[2].starts_with(trusted_prefix))
        return Failure { "The update’s signature is not a minisign signature." };
    auto bytes = decode_base64(lines[1]);
    // Two bytes of algorithm, 8 of key id and 64 of signature make 74.
    if (!bytes || bytes->size() != 74)
        return Failure { "The update’s signature is not a minisign signature." };
    if ((*bytes)[0] == 'E' && (*bytes)[1] == 'd')
        return Failure { "The update’s signature has the legacy form, which is not accepted." };
    if ((*bytes)[0] != 'E' || (*bytes)[1] != 'D')
        return Failure { "The update’s signature has an unknown algorithm." };
    auto global = decode_base64(lines[3]);
    if (!global || global->size() != 64)
        return Failure { "The update’s signature is not a minisign signature." };
    Signature signature;
    std::memcpy(signature.key_id.data(), bytes->data() + 2, 8);
    std::memcpy(signature.signature.data(), bytes->data() + 10, 64);
    // The prefix is dropped because the global signature covers just the text after it.
    signature.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
    std::memcpy(signature.global_signature.data(), global->data(), 64);
    return signature;
}

Outcome<Done> verify(PublicKey const& key, Signature const& signature, std::array<std::uint8_t, 64> const& file_hash,
    std::string_view expected_comment)
{
    // The id is not proof of anything; comparing it first gives a clearer message than a failed
    // signature.
    if (key.key_id != signature.key_id)
        return Failure { "The update was signed with another key." };
    if (crypto_sign_verify_detached(signature.signature.data(), file_hash.data(), file_hash.size(), key.key.data()) != 0)
        return Failure { "The update’s signature does not match the downloaded file." };
    // The global signature covers the 64 signature bytes followed by the comment, so a comment
    // can't be moved to another signature. For the 25 characters of "korvel 1.4.0 linux-x86_64"
    // that is 89 bytes.
    std::vector<std::uint8_t> signed_comment(signature.signature.begin(), signature.signature.end());
    signed_comment.insert(signed_comment.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    if (crypto_sign_verify_detached(
            signature.global_signature.data(), signed_comment.data(), signed_comment.size(), key.key.data())
        != 0)
        return Failure { "The update’s trusted comment does not match its signature." };
    if (signature.trusted_comment != expected_comment)
        return Failure { "The update’s signature is for “" + signature.trusted_comment + "”, not “"
            + std::string(expected_comment) + "”." };
    return Done {};
}

}
