// Loaded into vorlimb with LD_PRELOAD: flock fails as it does on a network
// share that locks only files opened for writing (EBADF), so that a test
// sees what the tool does where its folder lock cannot be taken.
#include <errno.h>
#include <sys/file.h>

extern "C" int flock(int, int) {
    errno = EBADF;
    return -1;
}
