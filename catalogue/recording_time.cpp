#include "catalogue/recording_time.h"

namespace vorlimb {

std::optional<RecordingTime> ParseDateTimeFromFileName(std::string_view) { return std::nullopt; }

GroupKey ToGroupKey(RecordingTime, bool) { return 0; }

std::string GetTargetPathName(GroupKey, std::string_view nameFormat, std::string_view fileType) {
    return std::string(nameFormat) + "." + std::string(fileType);
}

}  // namespace vorlimb
