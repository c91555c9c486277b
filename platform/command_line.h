#pragma once
// A Windows process starts with one command line, which the child splits
// into arguments by the rules of CommandLineToArgvW. These functions build
// that line so that every argument arrives as it was given: blanks, quote
// characters, backslashes before quotes and empty arguments included.
// Plain text work, so it is built (and tested) on every platform.
#include <string>
#include <string_view>
#include <vector>

namespace vorlimb::platform {

/// One argument quoted for the command line; as it is when it needs none.
std::string QuoteWindowsArgument(std::string_view argument);

/// The program in quotes (its name follows simpler rules: no escapes), then
/// each argument quoted, separated by blanks.
std::string WindowsCommandLine(std::string_view program, const std::vector<std::string>& args);

}  // namespace vorlimb::platform
