#include "app/remote/fetch.h"

#include <gtest/gtest.h>

using namespace korvel;

TEST(FetchNames, FolderIsTheHashOfTheLocationAsWritten)
{
    // Reference values: CPython's bytes hash (SipHash-1-3, zero keys under PYTHONHASHSEED=0) of
    // the location followed by 0xFF.
    EXPECT_EQ(download_folder_name("sftp://host/x.txt"), "70f07d04468e489b");
    EXPECT_EQ(download_folder_name("sftp://host//x.txt"), "a23159e0e768a123");
}

TEST(FetchNames, UnsafeCharactersBecomeUnderscores)
{
    struct Case {
        std::string_view name;
        std::string_view safe;
    };
    for (auto [name, safe] : std::initializer_list<Case> {
             { "a:b?.txt", "a_b_.txt" },
             { "tab\there", "tab_here" },
             { "\"*/:<>?\\|", "_________" },
             { "del\x7f" "c1\xc2\x85" "nbsp\xc2\xa0", "del_c1_nbsp\xc2\xa0" },
             { "caf\xc3\xa9 \xe2\x80\x9cq\xe2\x80\x9d", "caf\xc3\xa9 \xe2\x80\x9cq\xe2\x80\x9d" },
             { "", "file" },
             { ".", "file" },
             { "..", "file" },
             { "...", "..." },
         }) {
        SCOPED_TRACE(std::string(name));
        EXPECT_EQ(safe_file_name(name), safe);
    }
}

TEST(FetchNames, ACopyMatchesBySizeAndWholeSeconds)
{
    Entry remote;
    remote.size = 10;
    remote.modified = 1'700'000'000'999;
    EXPECT_TRUE(copy_matches(10, 1'700'000'000, remote));
    EXPECT_FALSE(copy_matches(10, 1'700'000'001, remote));
    EXPECT_FALSE(copy_matches(11, 1'700'000'000, remote));
    EXPECT_FALSE(copy_matches(10, std::nullopt, remote));
    remote.modified = std::nullopt;
    EXPECT_TRUE(copy_matches(10, std::nullopt, remote));
    EXPECT_FALSE(copy_matches(10, 0, remote));
}
