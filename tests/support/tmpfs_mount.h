#pragma once

#include <memory>
#include <string>

namespace korvel::test {

// A small tmpfs mounted on a folder of the test's own, in the test program's own mount namespace,
// unmounted when dropped. Mounting needs
// privileges a test run may not have; `create` then answers null and `why` says why.
class TmpfsMount {
public:
    static std::unique_ptr<TmpfsMount> create(std::string const& folder, std::string const& size, std::string& why);
    ~TmpfsMount();
    TmpfsMount(TmpfsMount const&) = delete;
    TmpfsMount& operator=(TmpfsMount const&) = delete;

    std::string const& path() const { return m_path; }

private:
    explicit TmpfsMount(std::string path) : m_path(std::move(path)) { }
    std::string m_path;
};

}
