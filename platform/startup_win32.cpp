#include "platform/startup.h"

#include <windows.h>
#include <shellapi.h>

#include "platform/win32_support.h"

namespace vorlimb::platform {

void PrepareProcess() {
    // A write to a closed pipe fails on Windows without ending the process;
    // what is left is to keep the system's error boxes from stopping a run
    // that nobody watches (a scheduled task), in the tool and in its children.
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
}

std::vector<std::string> CommandLineArguments(int, char**) {
    int count = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> args;
    if (wide == nullptr) return args;
    for (int i = 1; i < count; ++i) args.push_back(win32::Narrow(wide[i]));
    ::LocalFree(wide);
    return args;
}

}  // namespace vorlimb::platform
