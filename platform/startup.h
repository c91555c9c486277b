#pragma once
// What the process needs from the system before the run starts: its
// arguments as UTF-8 text and a process set up so that a console that goes
// away cannot end the run between a join and its clean-up.
#include <string>
#include <vector>

namespace vorlimb::platform {

/// Readies the process: a write to a closed console fails instead of
/// ending the process.
void PrepareProcess();

/// The command-line arguments after the program's own name, as UTF-8 (on
/// Windows read from the system's wide command line, not from `argv`).
std::vector<std::string> CommandLineArguments(int argc, char** argv);

}  // namespace vorlimb::platform
