// Loaded into vorlimb with LD_PRELOAD: a share that cannot move a file
// without replacing, as some network and FUSE file systems are. A rename
// with flags fails with EINVAL, a hard link with EPERM; with
// VORLIMB_RENAME_REFUSED_BELOW=FOLDER, a plain rename of a path below that
// folder fails with EPERM too, so that nothing can be moved there.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

bool Refused(const char* path) {
    static const char* below = std::getenv("VORLIMB_RENAME_REFUSED_BELOW");
    return below != nullptr && std::strncmp(path, below, std::strlen(below)) == 0;
}

}  // namespace

extern "C" int renameat2(int fromAt, const char* from, int toAt, const char* to, unsigned int flags) {
    if (flags != 0) {
        errno = EINVAL;
        return -1;
    }
    return renameat(fromAt, from, toAt, to);
}

extern "C" int renameat(int fromAt, const char* from, int toAt, const char* to) {
    using Renameat = int (*)(int, const char*, int, const char*);
    static Renameat real = reinterpret_cast<Renameat>(::dlsym(RTLD_NEXT, "renameat"));
    if (Refused(from)) {
        errno = EPERM;
        return -1;
    }
    return real(fromAt, from, toAt, to);
}

extern "C" int linkat(int, const char*, int, const char*, int) {
    errno = EPERM;
    return -1;
}

extern "C" int link(const char*, const char*) {
    errno = EPERM;
    return -1;
}
