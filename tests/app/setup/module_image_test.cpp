#include "app/setup/module_image.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/wait.h>

extern char** environ;

namespace korvel {
namespace {

std::string image_module()
{
    std::ifstream file(KORVEL_IMAGE_MODULE_FILE, std::ios::binary);
    return { std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
}

// What another program run with these arguments ends with.
int run(std::vector<std::string> arguments)
{
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::size_t open_descriptors()
{
    std::size_t count = 0;
    auto* folder = opendir("/proc/self/fd");
    while (readdir(folder))
        ++count;
    closedir(folder);
    return count;
}

TEST(ModuleImage, RunsAndOtherProcessesReadItUnderItsName)
{
    auto image = image_module();
    ASSERT_FALSE(image.empty());
    std::string error;
    auto* module = load_module_image(image, error);
    ASSERT_NE(module, nullptr) << error;
    auto* answer = reinterpret_cast<int (*)()>(dlsym(module, "korvel_image_module_answer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);

    // Debuggers and symbolizers are other processes: they read the module by the name it was
    // loaded under.
    Dl_info info {};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(answer), &info), 0);
    EXPECT_EQ(run({ "cmp", "-s", "--", info.dli_fname, KORVEL_IMAGE_MODULE_FILE }), 0) << info.dli_fname;
}

TEST(ModuleImage, AnImageThatIsNoModuleIsRefusedWithTheReason)
{
    auto before = open_descriptors();
    std::string error;
    EXPECT_EQ(load_module_image(std::string(4096, 'x'), error), nullptr);
    EXPECT_NE(error.find("invalid ELF header"), std::string::npos) << error;
    EXPECT_EQ(open_descriptors(), before);
}

}
}
