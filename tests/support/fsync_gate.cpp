// Loaded into vorlimb with LD_PRELOAD: the first fsync of the run stops
// until the test lets it go, so that a test can act at the moment the tool
// flushes a finished join (as a slow USB disk or share would give anyone
// time to). The tool's first fsync comes right after its first successful
// join. With VORLIMB_GATE_DIR set, that fsync creates DIR/flushing and
// waits until DIR/go exists; other processes (the transcoder) pass freely.
// VORLIMB_GATE_AT=N holds the Nth fsync instead (the third is the target's,
// after the last check of the sources). The flushes of the folders the run
// creates before its first join do not count.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int fsync(int fd) {
    using Fsync = int (*)(int);
    static Fsync real = reinterpret_cast<Fsync>(::dlsym(RTLD_NEXT, "fsync"));
    static std::atomic<int> calls{0};
    static std::atomic<bool> fileFlushed{false};
    if (!fileFlushed) {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) return real(fd);
        fileFlushed = true;
    }
    const char* dir = std::getenv("VORLIMB_GATE_DIR");
    const char* at = std::getenv("VORLIMB_GATE_AT");
    const int held = at != nullptr ? std::atoi(at) : 1;
    if (dir != nullptr && std::strcmp(program_invocation_short_name, "vorlimb") == 0 && ++calls == held) {
        int saved = errno;
        std::string base(dir);
        int mark = ::open((base + "/flushing").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (mark >= 0) ::close(mark);
        for (int i = 0; i < 60000 && ::access((base + "/go").c_str(), F_OK) != 0; ++i) ::usleep(1000);
        errno = saved;
    }
    return real(fd);
}
