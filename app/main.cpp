#include <csignal>
#include <string>
#include <vector>

#include "app/program.h"

int main(int argc, char** argv) {
    // A console that went away must not kill the run between a join and its clean-up.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args(argv + 1, argv + argc);
    return vorlimb::Program::Main(args);
}
