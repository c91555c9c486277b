// Prints what ExpandInput gives for each argument, one path a line; on a
// failure prints the error on standard error and exits 1.
#include <cstdio>
#include <exception>

#include "catalogue/discovery.h"

int main(int argc, char** argv) {
    try {
        for (int i = 1; i < argc; ++i) {
            for (const std::string& path : vorlimb::ExpandInput(argv[i])) std::printf("%s\n", path.c_str());
        }
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }
    return 0;
}
