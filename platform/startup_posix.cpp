/*
 * Ignores SIGPIPE, so that such writes return EPIPE, and copies the arguments out of argv.
 */
#include "platform/startup.h"

#include <csignal>

namespace vorlimb::platform {

void PrepareProcess() { std::signal(SIGPIPE, SIG_IGN); }

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
    // With argc 0, argv + 1 would lie past the range's end.
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>{};
}

}  // namespace vorlimb::platform
