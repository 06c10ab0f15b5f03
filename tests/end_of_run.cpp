// Compiled into every test program: connection threads still ending when the tests are over
// are joined before main returns, so none is inside libssh while the process tears it down.
#include "core/remote/sftp/connection.h"

#include <gtest/gtest.h>

namespace {

class EndConnections : public ::testing::Environment {
public:
    void TearDown() override
    {
        EXPECT_TRUE(korvel::remote::sftp::stop_connections(std::chrono::seconds(10)))
            << "a connection thread did not end within 10 s of the last test";
    }
};

[[maybe_unused]] auto* const registered = ::testing::AddGlobalTestEnvironment(new EndConnections);

}
