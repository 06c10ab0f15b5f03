/*
 * Tests the updater from version ordering and feed parsing up to replacing a program on disk. The
 * lower tests pass literal text to the parsers, while the HTTPS and install tests share one
 * Release, which makes real keys and certificates with openssl and minisign and serves files from
 * a child process. An install test puts a file on that server, signs its contents, builds an Offer
 * and runs download_and_install on a program in its own folder. Files put on the shared server
 * stay there, so a test puts the contents it needs before it fetches them.
 */
#include "shell/config/app_context.h"
#include "shell/services/process_service.h"
#include "shell/services/updater/feed.h"
#include "shell/services/updater/https_get.h"
#include "shell/services/updater/installer.h"
#include "shell/services/updater/minisign.h"
#include "shell/services/updater/version_order.h"
#include "tests/support/privileges.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace korvel::shell::updater {
namespace {

using test::read_file;
using test::TempDir;

// The parentheses run the command in a subshell, so the redirection silences the whole && chain
// and not just its last part. A failed ASSERT returns from this function alone; the caller carries
// on.
void run(std::string const& command)
{
    ASSERT_EQ(std::system(("(" + command + ") >/dev/null 2>&1").c_str()), 0) << command;
}

std::string base64(std::string const& bytes)
{
    // The length macro counts the terminating NUL that sodium_bin2base64 writes, so the buffer is
    // one longer than the text and the last character is cut off below.
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), reinterpret_cast<unsigned char const*>(bytes.data()), bytes.size(),
        sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.size() - 1);
    return text;
}

void write(std::string const& path, std::string const& contents)
{
    // The stream is a temporary, so the file is flushed and closed when the statement ends and
    // other processes can read it at once.
    std::ofstream(path, std::ios::binary) << contents;
}

// A throw-away authority and certificate for 127.0.0.1, two minisign keys, and a loopback HTTPS
// server over a folder of release files, shared by every test here.
class Release {
public:
    // The order matters: the certificate and the files folder must exist before the server starts,
    // as their paths are its arguments. The port is known last, once the server has written it to
    // a file.
    Release()
    {
        auto dir = m_temp.path();
        // The address stands in subjectAltName as an IP entry because TLS clients match an IP
        // address against that and not against the common name.
        run("cd " + dir + " && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj /CN=TestCA"
            + " && openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj /CN=127.0.0.1"
            + " && printf 'subjectAltName=IP:127.0.0.1\\n' > san.ext"
            + " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 -extfile san.ext");
        // With -W the secret keys have no password, so signing never waits for a prompt.
        run("cd " + dir + " && minisign -G -W -p key.pub -s key.sec && minisign -G -W -p other.pub -s other.sec");
        m_temp.make_dir("files");
        // __FILE__ may be relative to the build folder (ccache rewrites it), so go by the source root.
        auto script = std::filesystem::path(KORVEL_SOURCE_DIR) / "tests/shell/updater/release_server.py";
        // The child becomes the Python server. If that fails it leaves with _exit, which skips the
        // exit handlers and static destructors copied from the test process.
        m_server = ::fork();
        if (m_server == 0) {
            ::execlp("python3", "python3", script.c_str(), (dir + "/files").c_str(), (dir + "/server.pem").c_str(),
                (dir + "/server.key").c_str(), (dir + "/port").c_str(), nullptr);
            ::_exit(127);
        }
        // Waits at most 200 times 25 ms, five seconds, for the port file. If it stays empty, so
        // does m_port, and ready() tells the tests to stop.
        for (int i = 0; i < 200 && read_file(dir + "/port").empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        m_port = read_file(dir + "/port");
    }
    ~Release()
    {
        // The check keeps a failed fork (-1) away from kill, where -1 would signal every process
        // the user may signal. Waiting afterwards reaps the child.
        if (m_server > 0) {
            ::kill(m_server, SIGTERM);
            ::waitpid(m_server, nullptr, 0);
        }
    }

    std::string url(std::string const& path) const { return "https://127.0.0.1:" + m_port + "/" + path; }
    std::string ca() const { return m_temp / "ca.pem"; }
    // Encodes the whole .pub file, comment line included, which is the form parse_public_key
    // takes.
    std::string public_key(std::string const& name = "key") const { return base64(read_file(m_temp / (name + ".pub"))); }
    void put(std::string const& name, std::string const& contents) const { write(m_temp / ("files/" + name), contents); }

    // The .minisig text of `contents` signed with the named key.
    std::string sign(std::string const& contents, std::string const& comment, std::string const& key = "key",
        bool legacy = false) const
    {
        // One file name serves every signing, so the previous .minisig is deleted first; otherwise
        // a failed run could hand back the signature of other contents.
        auto file = m_temp / "to-sign";
        write(file, contents);
        ::unlink((file + ".minisig").c_str());
        // The comment goes into the shell command between single quotes, so it must not contain
        // one itself.
        run("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + (m_temp / (key + ".sec")) + " -t '" + comment
            + "' -m " + file);
        return read_file(file + ".minisig");
    }

    bool ready() const { return !m_port.empty(); }

private:
    TempDir m_temp;
    pid_t m_server { -1 };
    std::string m_port;
};

Release& release()
{
    // Built on first use and kept until the program exits, so the costly key generation and server
    // start happen once, and not at all when no test asks for them.
    static Release shared;
    return shared;
}

// The text must be a valid version, since the result is dereferenced without a check.
SemanticVersion version(char const* text) { return *SemanticVersion::parse(text); }

// The signature is just the text "sig": these feeds test reading and are never used for an
// install.
std::string feed(std::string const& version_text, std::string const& url = "https://127.0.0.1/x")
{
    return R"({"version":")" + version_text + R"(","notes":"Faster.","pub_date":"2026-12-01T00:00:00Z",)"
        + R"("platforms":{"linux-x86_64":{"url":")" + url + R"(","signature":"sig"}}})";
}

TEST(UpdateVersions, FollowSemanticPrecedence)
{
    char const* ascending[] = { "0.1.0", "0.1.1-alpha", "0.1.1-alpha.1", "0.1.1-alpha.beta", "0.1.1-beta.2",
        "0.1.1-beta.11", "0.1.1-rc.1", "0.1.1", "0.1.10", "0.2.0", "1.0.0" };
    // Comparing neighbours in both directions also catches a comparison that is not symmetric. The
    // list covers numbers ranking below words (alpha.1 before alpha.beta), numeric order (beta.2
    // before beta.11) and a release ranking above its own pre-releases.
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        EXPECT_LT(compare_versions(version(ascending[i]), version(ascending[i + 1])), 0) << ascending[i];
        EXPECT_GT(compare_versions(version(ascending[i + 1]), version(ascending[i])), 0) << ascending[i];
    }
    // Build metadata takes no part in precedence, so these two are equal.
    EXPECT_EQ(compare_versions(version("1.2.3+a"), version("1.2.3+b")), 0);
}

// A key that did not parse would refuse every release, so the built-in one must be a real key.
TEST(UpdateKey, TheBuiltInKeyIsAMinisignEd25519Key)
{
    auto key = parse_public_key(update_public_key);
    ASSERT_TRUE(key.ok()) << key.message();
    // Comparing the id pins down which key is built in, beyond the fact that it parses.
    std::array<std::uint8_t, 8> const id { 0xcc, 0x39, 0x5f, 0x56, 0xf0, 0x16, 0x8e, 0x34 };
    EXPECT_EQ(key.value().key_id, id);
}

// minisign prints the key id in the comment without leading zeros, so some keys make a shorter
// file (one in 256 is short enough to change the length of its base64), and they are as good.
TEST(UpdateKey, AKeyWhoseIdStartsWithZeroIsRead)
{
    // 42 bytes: two for the algorithm, eight for the key id and 32 for the key itself, which stays
    // zero because parsing alone is under test.
    std::array<std::uint8_t, 42> raw {};
    raw[0] = 'E';
    raw[1] = 'd';
    raw[8] = 0x0a; // The id, little-endian: 0x000a000000000000, whose top two digits are zero.
    std::string key_line(sodium_base64_ENCODED_LEN(raw.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(key_line.data(), key_line.size(), raw.data(), raw.size(), sodium_base64_VARIANT_ORIGINAL);
    key_line.resize(std::strlen(key_line.c_str()));
    auto file = "untrusted comment: minisign public key A000000000000\n" + key_line + "\n";
    std::string encoded(sodium_base64_ENCODED_LEN(file.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(encoded.data(), encoded.size(), reinterpret_cast<unsigned char const*>(file.data()), file.size(),
        sodium_base64_VARIANT_ORIGINAL);
    encoded.resize(std::strlen(encoded.c_str()));
    // A 16-digit id makes a file of 56 + 57 = 113 bytes, which is 152 characters in base64. The 13
    // digits here make it 110 bytes and 148 characters, so this confirms that the input really has
    // the unusual length.
    ASSERT_NE(encoded.size(), 152u);
    auto key = parse_public_key(encoded);
    ASSERT_TRUE(key.ok()) << key.message();
    // Byte 6 of the id is raw[8], after the two algorithm bytes.
    EXPECT_EQ(key.value().key_id[6], 0x0a);
    EXPECT_FALSE(parse_public_key("").ok());
}

TEST(UpdateSignature, RefusesSignaturesWithEmptyOrBrokenLines)
{
    // With CRLF endings an empty line still holds a carriage return after a split at the newline,
    // so a plain check for emptiness would miss it. The last text has four filled lines, but "!!"
    // is not base64.
    std::string const refused[] = {
        "", "\n\n\n\n", "untrusted comment: a\n\ntrusted comment: b\n\n",
        "untrusted comment: a\r\n\r\ntrusted comment: \r\n\r\n", "untrusted comment: a\n!!\ntrusted comment: b\n!!\n",
    };
    for (auto const& text : refused) {
        // PrintToString shows the newlines and carriage returns as escapes, so the failing text
        // can be told from the others.
        SCOPED_TRACE(testing::PrintToString(text));
        auto parsed = parse_signature(text);
        ASSERT_FALSE(parsed.ok());
        EXPECT_EQ(parsed.message(), "The update’s signature is not a minisign signature.");
    }
}

TEST(UpdateFeed, OffersOnlyANewerVersion)
{
    auto newer = read_feed(feed("0.1.2"), version("0.1.1"));
    ASSERT_TRUE(newer.ok()) << newer.message();
    // There are two layers: the outcome says whether the feed could be read, the optional inside
    // whether it offers anything. An old version is a success with an empty optional, not an
    // error.
    ASSERT_TRUE(newer.value());
    EXPECT_EQ(newer.value()->version, "0.1.2");
    EXPECT_EQ(newer.value()->notes, "Faster.");
    EXPECT_EQ(newer.value()->date, "2026-12-01T00:00:00Z");
    for (auto* same_or_older : { "0.1.1", "0.1.0", "0.1.1-rc.1", "0.1.1+build" }) {
        auto none = read_feed(feed(same_or_older), version("0.1.1"));
        ASSERT_TRUE(none.ok()) << same_or_older;
        EXPECT_FALSE(none.value()) << same_or_older;
    }
}

TEST(UpdateFeed, RefusesMalformedFeeds)
{
    // These are broken JSON, a wrong top-level type, a bad version, no platforms at all, and a
    // platform list without the one this build needs.
    for (auto* text : { "{", "[]", R"({"version":"banana"})", R"({"version":"0.2.0"})",
             R"({"version":"0.2.0","platforms":{"darwin-aarch64":{}}})" }) {
        auto read = read_feed(text, version("0.1.1"));
        ASSERT_FALSE(read.ok()) << text;
        EXPECT_TRUE(read.message().starts_with("The update feed is not valid")) << read.message();
    }
    // This feed is newer and well formed; its plain http address alone gets it refused.
    EXPECT_FALSE(read_feed(feed("0.2.0", "http://127.0.0.1/x"), version("0.1.1")).ok());
}

// Collects a download in memory, up to 1 MiB. The callback appends to the local body by reference,
// and a failure drops whatever had arrived and returns the reason instead.
Outcome<std::string> get(std::string const& url, std::string const& ca)
{
    std::string body;
    HttpsGet request;
    request.url = url;
    request.ca_file = ca;
    request.max_bytes = 1024 * 1024;
    request.on_chunk = [&body](std::span<char const> chunk) -> Outcome<Done> {
        body.append(chunk.data(), chunk.size());
        return Done {};
    };
    auto done = https_get(request);
    if (!done.ok())
        return done.failure();
    return body;
}

TEST(UpdateHttps, FetchesFromTheTrustedServerAndReportsFailures)
{
    auto& server = release();
    ASSERT_TRUE(server.ready());
    server.put("latest.json", feed("0.1.2"));
    auto fetched = get(server.url("file/latest.json"), server.ca());
    ASSERT_TRUE(fetched.ok()) << fetched.message();
    EXPECT_EQ(fetched.value(), feed("0.1.2"));

    EXPECT_EQ(get(server.url("file/missing.json"), server.ca()).message(), "The server answered HTTP status 404.");
    EXPECT_EQ(get(server.url("status/500"), server.ca()).message(), "The server answered HTTP status 500.");
    // The system's roots don't know the throw-away authority.
    auto untrusted = get(server.url("file/latest.json"), "");
    ASSERT_FALSE(untrusted.ok());
    EXPECT_NE(untrusted.message().find("certificate"), std::string::npos) << untrusted.message();
    auto downgraded = get(server.url("redirect-http/latest.json"), server.ca());
    ASSERT_FALSE(downgraded.ok());
    EXPECT_NE(downgraded.message().find("http"), std::string::npos) << downgraded.message();
    // The exact message shows that the scheme was refused, rather than a failed connection being
    // reported.
    EXPECT_EQ(get("http://127.0.0.1:9/latest.json", server.ca()).message(),
        "The address “http://127.0.0.1:9/latest.json” is not HTTPS.");
}

TEST(UpdateHttps, StopsAtTheSizeLimit)
{
    auto& server = release();
    // 4096 bytes against a limit of 1000. The chunked answer announces no length, so the limit has
    // to be enforced on the bytes as they arrive; the second request covers the plain answer to
    // the same file.
    server.put("big", std::string(4096, 'x'));
    HttpsGet request;
    request.url = server.url("chunked/big");
    request.ca_file = server.ca();
    request.max_bytes = 1000;
    request.on_chunk = [](std::span<char const>) -> Outcome<Done> { return Done {}; };
    EXPECT_EQ(https_get(request).message(), "The download is larger than allowed.");
    request.url = server.url("file/big");
    EXPECT_EQ(https_get(request).message(), "The download is larger than allowed.");
}

// An install folder holding the old program, and the offer of a new one.
class Install : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
        // server.
        ASSERT_TRUE(release().ready());
        m_program = m_folder / "korvel";
        write(m_program, old_program);
        ::chmod(m_program.c_str(), 0755);
    }

    Offer offer(std::string const& name, std::string const& signature) const
    {
        // The version is fixed at 0.1.2, so a signature passes only with the trusted comment
        // "korvel 0.1.2 linux-x86_64". Notes and date stay empty.
        return Offer { "0.1.2", "", "", release().url(name), signature };
    }

    // Runs one install over the fixture's program and records what the callbacks report. The
    // counters are never reset, so after several calls in one test they hold sums.
    Outcome<Done> install(Offer const& offer, std::string const& key)
    {
        InstallRequest request;
        request.offer = offer;
        request.installed_program = m_program;
        request.public_key = key;
        request.ca_file = release().ca();
        request.on_start = [this](std::optional<std::uint64_t> length) {
            ++m_starts;
            m_length = length;
        };
        request.on_progress = [this](std::uint64_t length) { m_received += length; };
        return download_and_install(request);
    }

    // The folder must hold the old program and nothing else, which also catches a partial download
    // left beside it.
    void expect_untouched() const
    {
        EXPECT_EQ(read_file(m_program), old_program);
        std::size_t entries = 0;
        for ([[maybe_unused]] auto const& entry : std::filesystem::directory_iterator(m_folder.path()))
            ++entries;
        EXPECT_EQ(entries, 1u) << "a temporary file was left behind";
    }

    static inline std::string const old_program = "#!/bin/sh\necho old\n";
    // The padding brings the program to 5020 bytes while keeping it a valid shell script.
    static inline std::string const new_program = "#!/bin/sh\necho new\n" + std::string(5000, '#') + "\n";
    TempDir m_folder;
    std::string m_program;
    int m_starts { 0 };
    std::optional<std::uint64_t> m_length;
    std::uint64_t m_received { 0 };
};

TEST_F(Install, ASignedUpdateReplacesTheProgramAndRestartsTheInstalledPath)
{
    auto& server = release();
    server.put("good", new_program);
    auto installed = install(offer("file/good", server.sign(new_program, "korvel 0.1.2 linux-x86_64")),
        server.public_key());
    ASSERT_TRUE(installed.ok()) << installed.message();
    EXPECT_EQ(read_file(m_program), new_program);
    struct stat info { };
    ASSERT_EQ(::stat(m_program.c_str(), &info), 0);
    // A downloaded file has no execute permission of its own, so the install has to give the new
    // program the mode 0755.
    EXPECT_EQ(info.st_mode & 0777, 0755u);
    EXPECT_EQ(m_starts, 1);
    EXPECT_EQ(m_length, new_program.size());
    EXPECT_EQ(m_received, new_program.size());

    auto target = std::make_shared<RestartTarget>();
    // Without an install the target is the running program's own link. After a replacement that
    // link would still lead to the old program, which is why the installed path must take over.
    EXPECT_EQ(target->program(), "/proc/self/exe");
    target->set_installed(m_program);
    std::string ran;
    std::vector<std::string> arguments;
    // The callback stands in for the real launch and records it; otherwise the restart would
    // replace the test process itself.
    ProcessService process({ "korvel", "--serve" }, target,
        [&](std::string const& program, std::vector<std::string> const& args) {
            ran = program;
            arguments = args;
        });
    ServiceCall call;
    call.command = "restart";
    process.call(call);
    EXPECT_EQ(ran, m_program);
    EXPECT_EQ(arguments, (std::vector<std::string> { "korvel", "--serve" }));
}

TEST_F(Install, ChunkedDownloadsHaveNoLength)
{
    auto& server = release();
    server.put("good", new_program);
    auto installed = install(offer("chunked/good", server.sign(new_program, "korvel 0.1.2 linux-x86_64")),
        server.public_key());
    ASSERT_TRUE(installed.ok()) << installed.message();
    EXPECT_EQ(m_starts, 1);
    // A chunked answer announces no size, so on_start still runs once but gets an empty optional.
    // Progress has to add up to the full size all the same.
    EXPECT_FALSE(m_length);
    EXPECT_EQ(m_received, new_program.size());
}

std::string with_changed_line(std::string signature, int line_number, auto change)
{
    std::vector<std::string> lines;
    std::string line;
    for (std::istringstream in(signature); std::getline(in, line);)
        lines.push_back(line);
    lines[line_number] = change(lines[line_number]);
    std::string joined;
    for (auto& each : lines)
        joined += each + "\n";
    return joined;
}

TEST_F(Install, TamperedUpdatesNeverReplaceTheProgram)
{
    auto& server = release();
    auto good = server.sign(new_program, "korvel 0.1.2 linux-x86_64");
    auto flipped = new_program;
    // Byte 30 lies in the padding, so one '#' becomes '"' and the length stays the same; only the
    // signature can reveal it.
    flipped[30] ^= 1;
    server.put("good", new_program);
    server.put("flipped", flipped);
    auto wrong_key_id = with_changed_line(good, 1, [](std::string const& line) {
        // The decoded line has 74 bytes: two for the algorithm, eight for the key id, 64 for the
        // signature. Changing byte 2 alters the id alone, so the refusal must come from comparing
        // ids.
        std::vector<unsigned char> bytes(80);
        std::size_t length = 0;
        sodium_base642bin(bytes.data(), bytes.size(), line.data(), line.size(), nullptr, &length, nullptr,
            sodium_base64_VARIANT_ORIGINAL);
        bytes[2] ^= 0xff;
        return base64(std::string(bytes.begin(), bytes.begin() + static_cast<long>(length)));
    });
    // The last line still signs the old comment, so the two no longer agree.
    auto changed_comment
        = with_changed_line(good, 2, [](std::string const&) { return "trusted comment: korvel 9.9.9 linux-x86_64"; });

    // Each case spoils one thing and leaves the rest valid, so the message shows which check
    // fired. The older version's signature is genuine and fits the file; only the version in its
    // trusted comment gives it away.
    struct Case {
        char const* what;
        char const* file;
        std::string signature;
        std::string key;
        std::string reason; // Empty: whatever curl says.
    } cases[] = {
        { "a flipped byte", "file/flipped", good, server.public_key(), "The update’s signature does not match the downloaded file." },
        { "another key", "file/good", server.sign(new_program, "korvel 0.1.2 linux-x86_64", "other"),
            server.public_key(), "The update was signed with another key." },
        { "a wrong key id", "file/good", wrong_key_id, server.public_key(), "The update was signed with another key." },
        { "a changed trusted comment", "file/good", changed_comment, server.public_key(),
            "The update’s trusted comment does not match its signature." },
        { "an older version's signature", "file/good", server.sign(new_program, "korvel 0.1.1 linux-x86_64"),
            server.public_key(),
            "The update’s signature is for “korvel 0.1.1 linux-x86_64”, not “korvel 0.1.2 linux-x86_64”." },
        { "a legacy signature", "file/good", server.sign(new_program, "korvel 0.1.2 linux-x86_64", "key", true),
            server.public_key(), "The update’s signature has the legacy form, which is not accepted." },
        { "no signature", "file/good", "", server.public_key(), "The update has no signature." },
        { "a dropped connection", "drop/good", good, server.public_key(), "" },
        { "a missing file", "file/none", good, server.public_key(), "The server answered HTTP status 404." },
    };
    for (auto const& each : cases) {
        auto installed = install(offer(each.file, each.signature), each.key);
        ASSERT_FALSE(installed.ok()) << each.what;
        if (!each.reason.empty()) {
            EXPECT_EQ(installed.message(), each.reason) << each.what;
        }
        // Checked after every case, because all of them share one folder and leftovers from one
        // would blur the next.
        expect_untouched();
    }
}

TEST_F(Install, AFolderTheUserCannotWriteIsRefusedBeforeAnyDownload)
{
    ASSERT_EQ(::chmod(m_folder.path().c_str(), 0555), 0);
    auto& server = release();
    server.put("good", new_program);
    // An optional, because the result is produced inside the lambda and read after it.
    std::optional<Outcome<Done>> installed;
    // Root may write to a folder whatever its mode says, so the install runs through this helper
    // for the 0555 to count.
    test::run_with_file_permissions([&] {
        installed = install(offer("file/good", server.sign(new_program, "korvel 0.1.2 linux-x86_64")),
            server.public_key());
    });
    ::chmod(m_folder.path().c_str(), 0755);
    // The mode is already back at 0755 here, before an assertion can leave the test, since the
    // folder's contents could not be deleted without write permission.
    ASSERT_FALSE(installed->ok());
    EXPECT_EQ(installed->message(), "Korvel was installed by the system’s package manager; update it there.");
    // on_start never ran, so the refusal came before the download began.
    EXPECT_EQ(m_starts, 0);
    expect_untouched();
}

}
}
