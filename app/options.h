#pragma once
// The command line: options into the settings of the run.
#include <optional>
#include <string>
#include <vector>

#include "join/join_worker.h"

namespace vorlimb {

/// Walks the arguments (without the program's name) into `worker`. Returns
/// the error line to print when an option is wrong; the options read before
/// it have been applied.
[[nodiscard]] std::optional<std::string> ApplyArguments(const std::vector<std::string>& args, JoinWorker& worker);

}  // namespace vorlimb
