#include "platform/write_back.h"

// Windows has no call that starts the write-back of part of a file without
// waiting for it, and the child makes the file by name: the flush after the
// join writes it all.
namespace vorlimb::platform {

GrowingFileWriteBack::GrowingFileWriteBack(const HeldFile& /*file*/, std::int64_t stretch) : stretch_(stretch) {}

GrowingFileWriteBack::GrowingFileWriteBack(const HeldFolder& /*folder*/, const std::string& /*name*/,
                                           std::int64_t stretch)
    : stretch_(stretch) {}

GrowingFileWriteBack::~GrowingFileWriteBack() = default;

void GrowingFileWriteBack::Watch() {}

}  // namespace vorlimb::platform
