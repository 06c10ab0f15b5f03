/*
 * Gives tests a private folder on disk and an environment that points into it. SetUp makes the
 * folder first, then saves each variable's old value before overwriting it; TearDown restores
 * those values, then deletes the folder. The environment belongs to the whole process, so two such
 * fixtures must not be active at once.
 */
#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace korvel::test {

TempDir::TempDir()
{
    char const* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/korvel-test-XXXXXX";
    // mkdtemp overwrites the six X's inside `pattern` and returns that same buffer, so the path
    // has to be copied before `pattern` goes away.
    char* made = ::mkdtemp(pattern.data());
    if (!made)
        throw std::runtime_error("mkdtemp failed");
    m_path = made;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // Tests may leave folders without write or execute bits; give them back before removing.
    for (auto it = std::filesystem::recursive_directory_iterator(m_path,
             std::filesystem::directory_options::skip_permission_denied, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // is_directory follows symlinks, so without the second check a link would change the mode
        // of a folder outside the tree. The bits are added before increment tries to descend into
        // the folder.
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(m_path, ignored);
}

void TempDir::write_file(std::string const& relative, std::string const& contents) const
{
    auto full = std::filesystem::path(m_path) / relative;
    std::filesystem::create_directories(full.parent_path());
    std::ofstream(full, std::ios::binary) << contents;
}

void TempDir::make_dir(std::string const& relative) const
{
    std::filesystem::create_directories(std::filesystem::path(m_path) / relative);
}

void HomeTest::SetUp()
{
    m_temp = std::make_unique<TempDir>();
    m_home = m_temp->path() + "/home";
    std::filesystem::create_directories(m_home);
    std::pair<char const*, std::string> const variables[] = {
        { "HOME", m_home },
        { "XDG_CONFIG_HOME", m_home + "/.config" },
        { "XDG_DATA_HOME", m_home + "/.local/share" },
        { "XDG_CACHE_HOME", m_home + "/.cache" },
        { "XDG_STATE_HOME", m_home + "/.local/state" },
        { "KORVEL_UPDATE_ENDPOINT", "https://127.0.0.1:9/updates/latest.json" },
    };
    for (auto const& [name, value] : variables) {
        char const* old = std::getenv(name);
        // nullopt marks a variable that was unset, which TearDown must unset again; one set to ""
        // comes back as "".
        m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        ::setenv(name, value.c_str(), 1);
    }
}

void HomeTest::TearDown()
{
    for (auto const& [name, value] : m_saved) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    m_saved.clear();
    m_temp.reset();
}

std::string read_file(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

bool running_as_root()
{
    return ::geteuid() == 0;
}

}
