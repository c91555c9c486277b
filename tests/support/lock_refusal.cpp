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

bool IsLock(int command) {
    return command == F_SETLK || command == F_SETLKW || command == F_OFD_SETLK || command == F_OFD_SETLKW;
}

int Forward(const char* name, int fd, int command, std::uintptr_t argument) {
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
    if (IsLock(command)) {
        errno = ENOLCK;
        return -1;
    }
    return Forward("fcntl", fd, command, argument);
}

extern "C" int fcntl64(int fd, int command, ...) {
    va_list list;
    va_start(list, command);
    const std::uintptr_t argument = va_arg(list, std::uintptr_t);
    va_end(list);
    if (IsLock(command)) {
        errno = ENOLCK;
        return -1;
    }
    return Forward("fcntl64", fd, command, argument);
}
