#pragma once
// The entry point: banner, settings, presence check, join run.
#include <string>
#include <vector>

namespace vorlimb {

class Program {
public:
    /// Runs the tool on the arguments (without the program's name) and
    /// returns the exit status: 0 for every orderly end, 1 when a failure
    /// that nothing below handles ended the run.
    static int Main(const std::vector<std::string>& args);
};

}  // namespace vorlimb
