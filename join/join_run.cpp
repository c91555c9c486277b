#include "join/join_worker.h"

namespace vorlimb {

void JoinWorker::JoinAsync() {}

bool JoinWorker::DeleteFiles(const std::vector<std::string>&) const { return false; }

bool JoinWorker::RenameFiles(const std::vector<std::string>&) const { return false; }

}  // namespace vorlimb
