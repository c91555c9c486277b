#include "catalogue/discovery.h"

namespace vorlimb {

std::vector<std::string> ExpandInput(const std::string&) { return {}; }

std::vector<Recording> CollectRecordings(std::vector<std::string>) { return {}; }

std::vector<RecordingGroup> GroupRecordings(std::vector<Recording>, bool) { return {}; }

}  // namespace vorlimb
