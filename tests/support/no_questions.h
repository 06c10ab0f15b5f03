#pragma once

#include "core/remote/prompter.h"
#include "core/remote/sftp/keyring.h"

#include <optional>
#include <string>

namespace korvel::test {

// Refuses every question: sessions that log in with a key and a known host key ask none.
class NoQuestions : public remote::Prompter {
public:
    remote::Question<bool> trust_host(std::string, std::string, std::string) override
    {
        return remote::Question<bool>::settled(false);
    }
    remote::Question<std::optional<std::string>> passphrase(std::string, bool) override
    {
        return remote::Question<std::optional<std::string>>::settled(std::nullopt);
    }
    remote::Question<std::optional<remote::PasswordReply>> password(std::string, std::string, bool) override
    {
        return remote::Question<std::optional<remote::PasswordReply>>::settled(std::nullopt);
    }
};

// A keyring that holds nothing and keeps nothing.
class EmptyKeyring : public remote::sftp::Keyring {
public:
    std::optional<std::string> get(std::string const&) override { return std::nullopt; }
    bool set(std::string const&, std::string const&) override { return false; }
    void remove(std::string const&) override { }
    bool available() override { return false; }
};

}
