#include "app/version.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s %s\n", korvel::product_name, korvel::product_version);
            return 0;
        }
    }
    std::fprintf(stderr, "korvel: the windows are not built yet; try --version\n");
    return 1;
}
