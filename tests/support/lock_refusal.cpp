// Loaded into vorlimb with LD_PRELOAD: no lock works, neither flock nor a
// record lock (ENOLCK), as on some network shares and FUSE file systems,
// so that a test sees the lock the tool makes of an exclusive file there.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>

#include <cstdarg>
#include <cstdint>

namespace {

// A lock fails as on such a file system; every other command reaches the
// real call.
int RefuseLocks(const char* name, int fd, int command, std::uintptr_t argument) {
    if (command == F_SETLK || command == F_SETLKW || command == F_OFD_SETLK || command == F_OFD_SETLKW) {
        errno = ENOLCK;
        return -1;
    }
    using Fcntl = int (*)(int, int, ...);
    static Fcntl real = reinterpret_cast<Fcntl>(::dlsym(RTLD_NEXT, name));
    return real(fd, command, argument);
}

}  // namespace

extern "C" int flock(int, int) {
    errno = ENOLCK;
    return -1;
}

extern "C" int fcntl(int fd, int command, ...) {
    va_list list;
    va_start(list, command);
    const std::uintptr_t argument = va_arg(list, std::uintptr_t);
    va_end(list);
    return RefuseLocks("fcntl", fd, command, argument);
}

extern "C" int fcntl64(int fd, int command, ...) {
    va_list list;
    va_start(list, command);
    const std::uintptr_t argument = va_arg(list, std::uintptr_t);
    va_end(list);
    return RefuseLocks("fcntl64", fd, command, argument);
}
