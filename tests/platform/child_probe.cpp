// A child for the process tests. With "hang" as its first argument it waits
// until it is killed; with "tick FILE" it adds a byte to FILE every 20 ms
// until it is killed; with "grandchild PROBE FILE" it starts PROBE with
// "tick FILE" and waits; with "env NAME" it prints the variable's value, or
// "(unset)". Otherwise it prints every further argument in
// brackets on a line of its own to standard output, "中文" to standard
// error and exits with the status that its first argument names.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "platform/console.h"
#include "platform/process.h"
#include "platform/startup.h"

int main(int argc, char** argv) {
    using vorlimb::platform::Console;
    const std::vector<std::string> args = vorlimb::platform::CommandLineArguments(argc, argv);
    if (args.empty()) return 2;
    if (args[0] == "tick" && args.size() == 2) {
        for (;;) {
            std::ofstream(args[1], std::ios::app) << 'x';
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    if (args[0] == "grandchild" && args.size() == 3) {
        vorlimb::platform::ChildProcess ticker = vorlimb::platform::ChildProcess::Start(args[1], {"tick", args[2]});
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    if (args[0] == "env" && args.size() == 2) {
        const char* value = std::getenv(args[1].c_str());
        Console::Write(value != nullptr ? std::string(value) : "(unset)");
        return 0;
    }
    if (args[0] == "hang") {
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    for (std::size_t i = 1; i < args.size(); ++i) Console::Write("[" + args[i] + "]\n");
    Console::WriteErrorLine("中文");
    return std::stoi(args[0]);
}
