// A child for the process tests. With "hang" as its first argument it waits
// until it is killed; otherwise it prints every further argument in
// brackets on a line of its own to standard output, "中文" to standard
// error and exits with the status that its first argument names.
#include <chrono>
#include <string>
#include <thread>

#include "platform/console.h"
#include "platform/startup.h"

int main(int argc, char** argv) {
    using vorlimb::platform::Console;
    const std::vector<std::string> args = vorlimb::platform::CommandLineArguments(argc, argv);
    if (args.empty()) return 2;
    if (args[0] == "hang") {
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    for (std::size_t i = 1; i < args.size(); ++i) Console::Write("[" + args[i] + "]\n");
    Console::WriteErrorLine("中文");
    return std::stoi(args[0]);
}
