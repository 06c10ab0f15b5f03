/*
 * Runs a function on a short-lived thread that first gives up some capabilities, and returns once
 * it has ended, so the function may use the caller's locals.
 */
#include "tests/support/privileges.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace korvel::test {

namespace {

void drop_file_capabilities()
{
    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct data[2] { };
    if (::syscall(SYS_capget, &header, data) != 0)
        return;
    // The sets span two 32-bit words: CAP_DAC_OVERRIDE is 1, so word 0, bit 1.
    for (int capability : { CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER })
        data[capability / 32].effective &= ~(1u << (capability % 32));
    ::syscall(SYS_capset, &header, data);
}

}

void run_with_file_permissions(std::function<void()> body)
{
    std::thread worker([&] {
        drop_file_capabilities();
        body();
    });
    worker.join();
}

}
