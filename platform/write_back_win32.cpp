#include "platform/write_back.h"

// Windows has no call that starts the write-back of part of a file without
// waiting for it: the flush after the join writes it all.
namespace vorlimb::platform {

GrowingFileWriteBack::GrowingFileWriteBack(std::string path, std::int64_t stretch)
    : path_(std::move(path)), stretch_(stretch) {}

GrowingFileWriteBack::~GrowingFileWriteBack() = default;

void GrowingFileWriteBack::Watch() {}

}  // namespace vorlimb::platform
