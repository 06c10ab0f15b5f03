#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvel::test {

// A fresh folder under the system's temporary folder, removed with everything in it when dropped.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(TempDir const&) = delete;
    TempDir& operator=(TempDir const&) = delete;

    std::string const& path() const { return m_path; }
    // path() + "/" + relative
    std::string operator/(std::string const& relative) const { return m_path + "/" + relative; }

    void write_file(std::string const& relative, std::string const& contents) const;
    void make_dir(std::string const& relative) const;

private:
    std::string m_path;
};

// A test whose HOME and XDG folders point into its own temporary folder, so nothing reaches the
// real home. The old values come back in TearDown.
class HomeTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    TempDir& temp() { return *m_temp; }
    std::string const& home() const { return m_home; }

private:
    std::unique_ptr<TempDir> m_temp;
    std::string m_home;
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// Reads a whole file; empty when it cannot be read.
std::string read_file(std::string const& path);

bool running_as_root();

}

// Prints the error's message when a Result failed.
#define ASSERT_OK(expression)                                                     \
    do {                                                                          \
        auto const& _ok_result = (expression);                                    \
        ASSERT_FALSE(_ok_result.is_error()) << _ok_result.error().message();      \
    } while (0)

#define EXPECT_OK(expression)                                                     \
    do {                                                                          \
        auto const& _ok_result = (expression);                                    \
        EXPECT_FALSE(_ok_result.is_error()) << _ok_result.error().message();      \
    } while (0)
