/*
 * Checks how a server's key is judged against ~/.ssh/known_hosts, from the lookup through the
 * question to the user to the line that is appended or the refusal that is shown. Real keys come
 * from ssh-keygen, made once and shared by the tests. A test writes its known_hosts text into a
 * temporary home and then either takes the bare result of lookup() or runs check(), which puts a
 * HostCheck with a fixed answer around it and returns the verdict, the stored outcome and the
 * questions asked. The last test covers the base64 functions by themselves.
 */
#include "core/remote/sftp/host_check.h"
#include "core/remote/sftp/host_key.h"
#include "core/remote/sftp/known_hosts.h"
#include "core/runtime/runtime.h"
#include "core/util/base64.h"
#include "core/util/process.h"
#include "tests/support/async.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sys/stat.h>

using namespace korvel;
using namespace korvel::remote;
using namespace korvel::remote::sftp;

namespace {

// One public key in the forms the tests need: type and base64 as known_hosts writes them, the
// decoded bytes a server would present, and the path for ssh-keygen.
struct Key {
    std::string type;
    std::string base64;
    std::string blob;
    std::string pub_path;
};

// Keys made by ssh-keygen once for the whole suite, in a folder of their own.
class Keys {
public:
    static Keys& get()
    {
        // Built on first use. If the constructor throws, the static stays unbuilt and the next
        // call tries again.
        static Keys keys;
        return keys;
    }
    Key const& operator[](std::string const& name) const { return m_keys.at(name); }
    std::string const& folder() const { return m_folder.path(); }

private:
    Keys()
    {
        // There are two ed25519 keys so that one can play the key a host had before; a mismatch
        // needs a second key of the same type.
        std::pair<char const*, std::vector<std::string>> const kinds[] = {
            { "ed25519", { "-t", "ed25519" } }, { "ed25519-old", { "-t", "ed25519" } },
            { "ecdsa256", { "-t", "ecdsa", "-b", "256" } }, { "ecdsa384", { "-t", "ecdsa", "-b", "384" } },
            { "ecdsa521", { "-t", "ecdsa", "-b", "521" } }, { "rsa", { "-t", "rsa", "-b", "2048" } },
            { "ca", { "-t", "ed25519" } },
        };
        for (auto const& [name, options] : kinds) {
            auto path = m_folder / name;
            std::vector<std::string> argv { "ssh-keygen", "-q", "-N", "", "-C", "", "-f", path };
            // The options go in right after the program name, giving "ssh-keygen -t ed25519 -q …".
            argv.insert(argv.begin() + 1, options.begin(), options.end());
            auto made = run_tool(argv);
            if (made.is_error() || made.value().status != 0)
                throw std::runtime_error("ssh-keygen failed");
            m_keys[name] = read_pub(path + ".pub");
        }
        // -h makes a host certificate instead of a user one. ssh-keygen writes it beside the key
        // as ed25519-cert.pub.
        auto signed_key = run_tool({ "ssh-keygen", "-q", "-s", m_folder / "ca", "-I", "box", "-h", "-n", "box",
            m_folder / "ed25519.pub" });
        if (signed_key.is_error() || signed_key.value().status != 0)
            throw std::runtime_error("ssh-keygen -s failed");
        m_keys["cert"] = read_pub(m_folder / "ed25519-cert.pub");
    }

    static Key read_pub(std::string const& path)
    {
        auto text = test::read_file(path);
        auto space = text.find(' ');
        // The base64 field ends at a blank or at the line feed, so a comment may be missing. In
        // "ssh-rsa AAAA x" the blanks are at 7 and 12, which leaves 4 characters from position 8.
        auto end = text.find_first_of(" \n", space + 1);
        Key key;
        key.type = text.substr(0, space);
        key.base64 = text.substr(space + 1, end - space - 1);
        key.blob = decode_base64(key.base64).value();
        key.pub_path = path;
        return key;
    }

    // The pub_path of each key points into this folder, so both live in the same object and last
    // as long as the process.
    test::TempDir m_folder;
    std::map<std::string, Key> m_keys;
};

// Answers every trust question at once with a fixed answer and remembers what it was asked.
class FixedPrompter : public Prompter {
public:
    explicit FixedPrompter(bool trust) : m_trust(trust) { }
    Question<bool> trust_host(std::string host, std::string key_type, std::string fingerprint) override
    {
        asked.push_back(host + " " + key_type + " " + fingerprint);
        return Question<bool>::settled(m_trust);
    }
    Question<std::optional<std::string>> passphrase(std::string, bool) override
    {
        return Question<std::optional<std::string>>::settled(std::nullopt);
    }
    Question<std::optional<PasswordReply>> password(std::string, std::string, bool) override
    {
        return Question<std::optional<PasswordReply>>::settled(std::nullopt);
    }
    std::vector<std::string> asked;

private:
    bool m_trust;
};

class HostCheckTest : public test::HomeTest {
protected:
    std::string known_hosts() const { return home() + "/.ssh/known_hosts"; }
    void write_known_hosts(std::string const& text)
    {
        std::filesystem::create_directories(home() + "/.ssh");
        // Replaces the whole file, so a test can call it again for its next case.
        std::ofstream(known_hosts(), std::ios::binary) << text;
    }
    // Adds no line end; the callers choose between "\n" and "\r\n".
    static std::string line(std::string const& name, Key const& key) { return name + " " + key.type + " " + key.base64; }

    struct Checked {
        bool accepted;
        std::optional<HostKeyOutcome> outcome;
        std::vector<std::string> asked;
    };
    Checked check(Key const& key, bool trust = true, std::string host = "box", std::uint16_t port = 22)
    {
        // A new prompter and slot for each call, so the questions and the outcome belong to this
        // check alone. The outcome stays empty when the key is accepted.
        auto prompter = std::make_shared<FixedPrompter>(trust);
        auto outcome = std::make_shared<OutcomeSlot>();
        HostCheck host_check(host, port, host, known_hosts(), prompter, outcome);
        bool accepted = host_check.check_server_key_blocking(key.blob);
        return { accepted, outcome->take(), prompter->asked };
    }
    HostKeyLookup lookup(Key const& key, std::string const& host = "box", std::uint16_t port = 22)
    {
        return lookup_host_key(known_hosts(), host, port, key.blob);
    }

    Keys& keys = Keys::get();
};

using Kind = HostKeyLookup::Kind;

}

TEST_F(HostCheckTest, KeyTypesAndFingerprintsMatchOpenSsh)
{
    std::pair<char const*, char const*> const types[] = {
        { "ed25519", "ssh-ed25519" }, { "ecdsa256", "ecdsa-sha2-nistp256" }, { "ecdsa384", "ecdsa-sha2-nistp384" },
        { "ecdsa521", "ecdsa-sha2-nistp521" }, { "rsa", "ssh-rsa" },
    };
    // The type is read from the key's own bytes, so a certificate is recognized without its file
    // name.
    EXPECT_EQ(key_type_of(keys["cert"].blob), "ssh-ed25519-cert-v01@openssh.com");
    EXPECT_TRUE(is_certificate_type("ssh-ed25519-cert-v01@openssh.com"));
    for (auto const& [name, type] : types) {
        SCOPED_TRACE(name);
        auto const& key = keys[name];
        EXPECT_EQ(key_type_of(key.blob), type);
        EXPECT_FALSE(is_certificate_type(type));
        auto shown = run_tool({ "ssh-keygen", "-l", "-E", "sha256", "-f", key.pub_path }).value().out;
        auto fingerprint = key_fingerprint(key.blob);
        // "SHA256:" has 7 characters. A 32-byte hash takes 44 in base64, and one of them is
        // padding that is left off, so 43 remain.
        EXPECT_EQ(fingerprint.size(), 7u + 43u);
        // The blanks on both sides make sure the whole field of ssh-keygen's output is compared,
        // not a part of it.
        EXPECT_NE(shown.find(" " + fingerprint + " "), std::string::npos) << shown;
    }
}

TEST_F(HostCheckTest, FindsPlainBracketedAndHashedEntries)
{
    auto const& key = keys["ed25519"];
    write_known_hosts(line("box", key) + "\n");
    EXPECT_EQ(lookup(key), (HostKeyLookup { Kind::Known, 0 }));
    EXPECT_EQ(lookup(key, "box", 2222).kind, Kind::Unknown);
    EXPECT_EQ(lookup(key, "Box").kind, Kind::Unknown);

    // The host field is a comma-separated list whose second name carries the port, and the words
    // after the key are a comment.
    write_known_hosts("other," + line("[box]:2222", key) + " a comment\n");
    EXPECT_EQ(lookup(key, "box", 2222).kind, Kind::Known);
    EXPECT_EQ(lookup(key, "box", 22).kind, Kind::Unknown);

    // Patterns are not expanded. "*.lan" matches when the name is spelled exactly so, and "!box"
    // neither matches nor excludes box.
    write_known_hosts(line("Box", key) + "\n" + line("*.lan", key) + "\n" + line("!box", key) + "\n");
    EXPECT_EQ(lookup(key, "box").kind, Kind::Unknown);
    EXPECT_EQ(lookup(key, "x.lan").kind, Kind::Unknown);
    EXPECT_EQ(lookup(key, "*.lan").kind, Kind::Known);

    write_known_hosts(line("box", key) + "\n" + line("[box]:2222", key) + "\n");
    // Hashes the names in place. The check that "box" is gone from the file makes sure that the
    // matches below come from the hashes.
    auto hashed = run_tool({ "ssh-keygen", "-H", "-f", known_hosts() });
    ASSERT_TRUE(!hashed.is_error() && hashed.value().status == 0);
    ASSERT_EQ(test::read_file(known_hosts()).find("box"), std::string::npos);
    EXPECT_EQ(lookup(key, "box").kind, Kind::Known);
    EXPECT_EQ(lookup(key, "box", 2222).kind, Kind::Known);
    EXPECT_EQ(lookup(key, "box", 2200).kind, Kind::Unknown);
    EXPECT_EQ(lookup(key, "Box").kind, Kind::Unknown);
}

TEST_F(HostCheckTest, MatchesHostEntries)
{
    // 20 bytes, the length of a SHA-1 digest, which is what OpenSSH uses for the salt.
    std::string salt = "0123456789abcdefghij";
    std::string hashed = "|1|" + encode_base64(salt) + "|" + encode_base64(hmac_sha1(salt, "box"));
    struct Case {
        std::string field;
        bool matches;
    };
    // Damaged hash entries must simply not match: a missing hash, text that is not base64, empty
    // parts. The last one has the right salt and hash but another marker than "|1|".
    Case const cases[] = {
        { "box", true }, { "a,box,b", true }, { "Box", false }, { "bo?", false }, { "*", false }, { "", false },
        { hashed, true }, { "x," + hashed, true }, { "|1|" + encode_base64(salt), false }, { "|1|!!|!!", false },
        { "|1||", false }, { "|2|" + hashed.substr(3), false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(match_host_entry(c.field, "box"), c.matches);
    }
}

TEST_F(HostCheckTest, FieldsAreSeparatedByRunsOfBlanks)
{
    auto const& now = keys["ed25519"];
    auto const& old = keys["ed25519-old"];
    std::string const separators[] = { "\t", "  ", " \t ", "\t\t" };
    for (auto const& blank : separators) {
        SCOPED_TRACE(testing::PrintToString(blank));
        // A hand-edited line with another key must still be seen as a changed key.
        write_known_hosts("# c\n" + blank + "box" + blank + old.type + blank + old.base64 + blank + "\n");
        EXPECT_EQ(lookup(now), (HostKeyLookup { Kind::Changed, 2 }));
        write_known_hosts("box" + blank + now.type + blank + now.base64 + blank + "comment\n");
        EXPECT_EQ(lookup(now).kind, Kind::Known);
        // The commented line holds the old key. Were it read as an entry for box, the result would
        // be Changed and not Unknown.
        write_known_hosts(blank + "# box " + now.type + " " + old.base64 + "\n");
        EXPECT_EQ(lookup(now).kind, Kind::Unknown);
    }
}

TEST_F(HostCheckTest, CountsEveryLineAndTheFirstMismatchWins)
{
    auto const& now = keys["ed25519"];
    auto const& old = keys["ed25519-old"];
    write_known_hosts("# one\n\n" + line("box", old) + "\r\n" + line("box", now) + "\r\n");
    EXPECT_EQ(lookup(now), (HostKeyLookup { Kind::Changed, 3 }));

    write_known_hosts(line("box", now) + "\r\n" + line("box", keys["ecdsa256"]) + "\r\n");
    EXPECT_EQ(lookup(now).kind, Kind::Known);

    write_known_hosts(line("box", now) + "\n" + line("box", old) + "\n");
    EXPECT_EQ(lookup(now), (HostKeyLookup { Kind::Changed, 2 }));

    auto checked = check(now);
    EXPECT_FALSE(checked.accepted);
    EXPECT_TRUE(checked.asked.empty());
    ASSERT_TRUE(checked.outcome.has_value());
    // The outcome carries the fingerprint of the key shown now, not of the one in the file.
    EXPECT_EQ(*checked.outcome, HostKeyOutcome(Changed { key_fingerprint(now.blob), 2 }));
}

TEST_F(HostCheckTest, AllRsaKeysAreOneTypeAndEcdsaCurvesThree)
{
    // Each curve is a type of its own, so a P-521 key beside entries for the other two is unknown
    // rather than changed.
    write_known_hosts(line("box", keys["ecdsa256"]) + "\n" + line("box", keys["ecdsa384"]) + "\n");
    EXPECT_EQ(lookup(keys["ecdsa521"]).kind, Kind::Unknown);
    EXPECT_EQ(lookup(keys["ecdsa384"]).kind, Kind::Known);
    write_known_hosts(line("box", keys["rsa"]) + "\n");
    EXPECT_EQ(lookup(keys["rsa"]).kind, Kind::Known);
}

TEST_F(HostCheckTest, AnotherKeyTypeIsAskedAndAppended)
{
    auto ecdsa_line = line("box", keys["ecdsa256"]);
    write_known_hosts(ecdsa_line + "\n");
    auto checked = check(keys["ed25519"]);
    EXPECT_TRUE(checked.accepted);
    EXPECT_FALSE(checked.outcome.has_value());
    ASSERT_EQ(checked.asked.size(), 1u);
    EXPECT_EQ(checked.asked.front(), "box ssh-ed25519 " + key_fingerprint(keys["ed25519"].blob));
    // The new line goes to the end and the ECDSA entry stays, so the host is now known by both
    // keys.
    EXPECT_EQ(test::read_file(known_hosts()), ecdsa_line + "\n" + line("box", keys["ed25519"]) + "\n");

    auto again = check(keys["ed25519"]);
    EXPECT_TRUE(again.accepted);
    EXPECT_TRUE(again.asked.empty());
}

TEST_F(HostCheckTest, TrustingMakesTheFolderAndFile)
{
    auto const& key = keys["ed25519"];
    auto checked = check(key, true, "box", 2222);
    EXPECT_TRUE(checked.accepted);
    EXPECT_EQ(test::read_file(known_hosts()), "\n" + line("[box]:2222", key) + "\n");
    struct stat st { };
    ASSERT_EQ(::stat((home() + "/.ssh").c_str(), &st), 0);
    // The mask drops the file type and keeps the permission and special bits; the folder must be
    // open to its owner alone.
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    write_known_hosts("# no final line feed");
    check(key);
    EXPECT_EQ(test::read_file(known_hosts()), "# no final line feed\n" + line("box", key) + "\n");
}

TEST_F(HostCheckTest, DecliningLeavesTheFileAlone)
{
    write_known_hosts("# kept\n");
    auto checked = check(keys["ed25519"], false);
    EXPECT_FALSE(checked.accepted);
    EXPECT_EQ(checked.outcome, HostKeyOutcome(Declined { }));
    EXPECT_EQ(test::read_file(known_hosts()), "# kept\n");
    EXPECT_EQ(host_key_error("box", 22, checked.outcome)->message(), "Not connected to “box”.");
}

TEST_F(HostCheckTest, MessagesNameTheLabelPortAndLine)
{
    // No outcome means that the host key was not the problem, so there is no message.
    EXPECT_FALSE(host_key_error("box", 22, std::nullopt).has_value());
    EXPECT_EQ(host_key_error("box", 22, Certificate { })->message(),
        "“box” identifies itself with a host certificate, which Korvel can’t check yet.");
    EXPECT_EQ(host_key_error("box", 22, Changed { "SHA256:abc", 3 })->message(),
        "The identity of “box” has changed since the last connection (it now shows SHA256:abc). Someone may be "
        "intercepting the connection, or the server was set up again. Korvel won’t connect. If the change is "
        "expected, remove line 3 of ~/.ssh/known_hosts and try again.");
    // The port is named when it is not 22, and the label is shown as given, with the alias and the
    // real name.
    auto changed = host_key_error("web (box.lan)", 2200, Changed { "SHA256:x", 1 });
    EXPECT_EQ(changed->kind(), ErrorKind::Other);
    EXPECT_TRUE(changed->message().starts_with("The identity of “web (box.lan)” (port 2200) has changed"));
    EXPECT_EQ(host_key_error("box", 22, Revoked { })->message(),
        "“box” shows a key that ~/.ssh/known_hosts marks as revoked. Korvel won’t connect.");
    EXPECT_EQ(host_key_error("box", 22, Unreadable { })->message(),
        "Korvel couldn’t read ~/.ssh/known_hosts, so it can’t check “box”.");
}

TEST_F(HostCheckTest, UnreadableLinesAreSkippedNotTrusted)
{
    auto const& now = keys["ed25519"];
    auto const& old = keys["ed25519-old"];
    // The byte 0xe9 alone is not valid UTF-8; such a comment must not stop the reading of the
    // lines after it.
    std::string latin1 = "# caf\xe9\n";
    // The first line is not base64. The second decodes to "ABC", which is no key. Neither may
    // count as a mismatch, or the good line after them would come too late.
    std::string broken = "box ssh-ed25519 AAAA!!notbase64\nbox ssh-ed25519 QUJD\n";
    write_known_hosts(latin1 + broken + line("box", now) + "\n");
    EXPECT_EQ(lookup(now), (HostKeyLookup { Kind::Known, 0 }));
    write_known_hosts(latin1 + broken + line("box", old) + "\n");
    EXPECT_EQ(lookup(now), (HostKeyLookup { Kind::Changed, 4 }));
}

TEST_F(HostCheckTest, AFileThatCannotBeReadRefuses)
{
    // A folder in the file's place cannot be read even by root, whom file permissions would not
    // stop.
    std::filesystem::create_directories(known_hosts());
    auto checked = check(keys["ed25519"]);
    EXPECT_FALSE(checked.accepted);
    EXPECT_TRUE(checked.asked.empty());
    EXPECT_EQ(checked.outcome, HostKeyOutcome(Unreadable { }));

    std::filesystem::remove(known_hosts());
    // A missing file is no error: the host is merely unknown, which leads to the question.
    EXPECT_EQ(lookup(keys["ed25519"]).kind, Kind::Unknown);
}

TEST_F(HostCheckTest, RevokedKeysRefuseWhateverTheHostField)
{
    auto const& key = keys["ed25519"];
    write_known_hosts(line("box", key) + "\n@revoked * " + key.type + " " + key.base64 + "\n");
    auto checked = check(key);
    EXPECT_FALSE(checked.accepted);
    EXPECT_TRUE(checked.asked.empty());
    EXPECT_EQ(checked.outcome, HostKeyOutcome(Revoked { }));

    // The substr drops "x " and leaves type and base64. A revoked RSA key says nothing about this
    // one, and a certificate authority's line does not make its key a known host key.
    write_known_hosts("@revoked other " + line("x", keys["rsa"]).substr(2) + "\n@cert-authority box " + key.type
        + " " + key.base64 + "\n");
    EXPECT_EQ(lookup(key).kind, Kind::Unknown);
}

TEST_F(HostCheckTest, NamesThatWouldAddFieldsOrLinesAreNeverWritten)
{
    auto const& key = keys["ed25519"];
    // Blanks, line ends, separators, markers, wildcards, a no-break space, invalid UTF-8 and no
    // name at all: written as they are, these would not read back as one plain host name.
    char const* const hosts[] = { "bad host", "bad\nhost", "a,b", "#x", "a|b", "a@b", "!a", "a\tb", "*", "a?",
        "bad\xc2\xa0host", "bad\xff", "" };
    for (auto host : hosts) {
        SCOPED_TRACE(host);
        write_known_hosts("");
        auto checked = check(key, true, host);
        // The user's yes still holds for this connection; the key is just not remembered, and the
        // next one would ask again.
        EXPECT_TRUE(checked.accepted);
        EXPECT_EQ(test::read_file(known_hosts()), "");
    }
    // An IPv6 address with a zone contains ":" and "%", which must not be mistaken for forbidden
    // characters.
    EXPECT_OK(remember_host_key(known_hosts(), "fe80::1%eth0", 22, key.blob));
}

TEST_F(HostCheckTest, CertificatesAreRefusedWithoutReadingTheFile)
{
    // With a folder in the file's place, reading it would give Unreadable. The outcome Certificate
    // shows that the decision came first.
    std::filesystem::create_directories(known_hosts());
    auto checked = check(keys["cert"]);
    EXPECT_FALSE(checked.accepted);
    EXPECT_TRUE(checked.asked.empty());
    EXPECT_EQ(checked.outcome, HostKeyOutcome(Certificate { }));
}

TEST_F(HostCheckTest, CoroutineCheckAgreesWithTheBlockingOne)
{
    auto const& key = keys["ed25519"];
    // Kept for the whole process: a blocking-pool thread may still be handing back its last
    // result while a Runtime on the stack would already be torn down.
    static auto* runtime_for_process = new Runtime(2);
    auto& runtime = *runtime_for_process;
    auto prompter = std::make_shared<FixedPrompter>(true);
    auto outcome = std::make_shared<OutcomeSlot>();
    HostCheck host_check("box", 22, "box", known_hosts(), prompter, outcome);
    EXPECT_TRUE(test::block_on(runtime.executor(), host_check.check_server_key(key.blob)));
    EXPECT_EQ(prompter->asked.size(), 1u);
    // The first check appended the key, so this one finds it and the number of questions stays at
    // 1.
    EXPECT_TRUE(test::block_on(runtime.executor(), host_check.check_server_key(key.blob)));
    EXPECT_EQ(prompter->asked.size(), 1u);
    EXPECT_FALSE(test::block_on(runtime.executor(), host_check.check_server_key(keys["ed25519-old"].blob)));
    EXPECT_EQ(outcome->take(), HostKeyOutcome(Changed { key_fingerprint(keys["ed25519-old"].blob), 2 }));
}

TEST(Base64, DecodesWhatKnownHostsHold)
{
    // Padding may be left off entirely but not in part, and nothing may follow it. Line ends are
    // skipped while a blank is refused. "Q" alone holds 6 bits, too few for a byte, and "-" is not
    // in the standard alphabet.
    std::pair<char const*, std::optional<std::string>> const cases[] = {
        { "", "" }, { "QQ==", "A" }, { "QQ", "A" }, { "QUI=", "AB" }, { "QUJD", "ABC" }, { "QU\r\nJD\r", "ABC" },
        { "Q", std::nullopt }, { "QQ=", std::nullopt }, { "Q===", std::nullopt }, { "QQ==QQ", std::nullopt },
        { "QU JD", std::nullopt }, { "QUJ-", std::nullopt },
    };
    for (auto const& [text, bytes] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(decode_base64(text), bytes);
    }
    EXPECT_EQ(encode_base64("ABCD"), "QUJDRA==");
    // Four bytes end in "==" when padded; without padding 6 characters remain.
    EXPECT_EQ(encode_base64("ABCD", false), "QUJDRA");
}
