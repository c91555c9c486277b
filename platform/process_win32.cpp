#include "platform/process.h"

#include <array>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/command_line.h"
#include "platform/path.h"
#include "platform/win32_support.h"

namespace vorlimb::platform {
namespace {

// Wait() answers this for a child ended by Kill(), as 128 + SIGKILL does on Linux.
constexpr UINT kKilledStatus = 128 + 9;

[[noreturn]] void Fail(DWORD error, const std::string& what) {
    throw std::system_error(win32::ErrnoOf(error), std::generic_category(), what);
}

HANDLE Native(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

void ClosePipe(std::intptr_t& handle) {
    if (handle != -1) ::CloseHandle(Native(handle));
    handle = -1;
}

std::string EnvironmentValue(const wchar_t* name) {
    const DWORD size = ::GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) return {};
    std::wstring value(size, L'\0');
    const DWORD length = ::GetEnvironmentVariableW(name, value.data(), size);
    value.resize(length < size ? length : 0);
    return win32::Narrow(value);
}

// Every child belongs to this job, which ends them when the tool's last
// handle to it closes, that is when the tool ends in whatever way.
HANDLE ChildJob() {
    static const HANDLE job = [] {
        HANDLE created = ::CreateJobObjectW(nullptr, nullptr);
        if (created != nullptr) {
            JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
            limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
            ::SetInformationJobObject(created, JobObjectExtendedLimitInformation, &limits, sizeof limits);
        }
        return created;
    }();
    return job;
}

}  // namespace

void win32::EndChildren() {
    const HANDLE job = ChildJob();
    if (job == nullptr || ::TerminateJobObject(job, kKilledStatus) == 0) return;
    // The job counts a process until it has gone, its handles closed.
    // Windows ends a tool whose console closes five seconds after the handler began.
    for (int waited = 0; waited < 300; ++waited) {
        JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
        if (::QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &accounting, sizeof accounting,
                                        nullptr) == 0 ||
            accounting.ActiveProcesses == 0) {
            return;
        }
        ::Sleep(10);
    }
}

namespace {

// Handles made inheritable for one start must not slip into a child that
// another thread starts at the same moment: its pipe would then never end.
std::mutex& StartMutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

std::string OwnExecutableFolder() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return "";
        if (length < buffer.size()) {
            buffer.resize(length);
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    std::string path = win32::Narrow(buffer);
    if (path.rfind("\\\\?\\", 0) == 0 && path.rfind("\\\\?\\UNC\\", 0) != 0) path.erase(0, 4);
    return RootLength(path) == 0 && path.find_first_of("\\/") == std::string::npos ? "" : ParentFolder(path);
}

std::vector<std::string> lookup::SearchFolders() {
    const std::string path = EnvironmentValue(L"PATH");
    std::vector<std::string> folders;
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t end = path.find(';', start);
        if (end == std::string::npos) end = path.size();
        std::string folder = path.substr(start, end - start);
        if (folder.size() >= 2 && folder.front() == '"' && folder.back() == '"') {
            folder = folder.substr(1, folder.size() - 2);
        }
        if (!folder.empty()) folders.push_back(folder);
        start = end + 1;
    }
    return folders;
}

bool lookup::IsProgramFile(const std::string& path, bool /*onSearchPath: Windows has no executable mark*/) {
    const DWORD attributes = ::GetFileAttributesW(win32::LongPath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The heap's setting is glibc's alone: a Windows child keeps its own allocator.
ChildProcess ChildProcess::Start(const std::string& path, const std::vector<std::string>& args, ChildHeap /*heap*/,
                                 std::intptr_t /*inherited*/) {
    std::lock_guard lock(StartMutex());
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
    if (::CreatePipe(&outRead, &outWrite, &inherit, 0) == 0) Fail(::GetLastError(), "无法创建管道");
    win32::OwnedHandle outReader(outRead), outWriter(outWrite);
    if (::CreatePipe(&errRead, &errWrite, &inherit, 0) == 0) Fail(::GetLastError(), "无法创建管道");
    win32::OwnedHandle errReader(errRead), errWriter(errWrite);
    // Only the child's ends are inherited.
    ::SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);

    // Standard input is shared: the child gets an inheritable copy of ours.
    win32::OwnedHandle input;
    HANDLE ownInput = ::GetStdHandle(STD_INPUT_HANDLE);
    if (ownInput != nullptr && ownInput != INVALID_HANDLE_VALUE) {
        HANDLE copy = nullptr;
        if (::DuplicateHandle(::GetCurrentProcess(), ownInput, ::GetCurrentProcess(), &copy, 0, TRUE,
                              DUPLICATE_SAME_ACCESS) != 0) {
            input = win32::OwnedHandle(copy);
        }
    }

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    startup.StartupInfo.wShowWindow = SW_HIDE;
    startup.StartupInfo.hStdInput = input.Valid() ? input.Get() : nullptr;
    startup.StartupInfo.hStdOutput = outWrite;
    startup.StartupInfo.hStdError = errWrite;

    // The child inherits these three handles and no other inheritable one
    // of the tool's (such as its own standard streams, when the tool's
    // parent gave it inheritable pipes).
    std::array<HANDLE, 3> inherited{outWrite, errWrite, input.Valid() ? input.Get() : nullptr};
    const DWORD inheritedCount = input.Valid() ? 3 : 2;
    SIZE_T listSize = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
    std::vector<char> listBuffer(listSize);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listBuffer.data());
    const bool listed = listSize > 0 && ::InitializeProcThreadAttributeList(list, 1, 0, &listSize) != 0;
    if (listed) {
        if (::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                        inheritedCount * sizeof(HANDLE), nullptr, nullptr) != 0) {
            startup.lpAttributeList = list;
        }
    }

    const std::wstring program = win32::Widen(path);
    std::wstring commandLine = win32::Widen(WindowsCommandLine(path, args));
    PROCESS_INFORMATION started{};
    // Suspended until it is in the job, so that nothing it starts escapes.
    DWORD flags = CREATE_NO_WINDOW | CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT;
    if (startup.lpAttributeList != nullptr) flags |= EXTENDED_STARTUPINFO_PRESENT;
    const BOOL created = ::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags, nullptr,
                                          nullptr, &startup.StartupInfo, &started);
    const DWORD startError = ::GetLastError();
    if (listed) ::DeleteProcThreadAttributeList(list);
    if (created == 0) Fail(startError, "无法启动 " + path);
    win32::OwnedHandle thread(started.hThread);
    HANDLE job = ChildJob();
    if (job == nullptr || ::AssignProcessToJobObject(job, started.hProcess) == 0) {
        const DWORD error = ::GetLastError();
        ::TerminateProcess(started.hProcess, kKilledStatus);
        ::WaitForSingleObject(started.hProcess, INFINITE);
        ::CloseHandle(started.hProcess);
        Fail(error, "无法启动 " + path);
    }
    ::ResumeThread(started.hThread);

    // The child holds its own copies now; ours must go so that the pipes end.
    outWriter.Reset();
    errWriter.Reset();
    return ChildProcess(reinterpret_cast<Handle>(started.hProcess), reinterpret_cast<Handle>(outReader.Release()),
                        reinterpret_cast<Handle>(errReader.Release()));
}

ChildProcess::~ChildProcess() {
    ClosePipe(out_);
    ClosePipe(err_);
    if (process_ == -1) return;
    if (!waited_) {
        // Only reached when the caller gave up on the child: do not leave it behind.
        ::TerminateProcess(Native(process_), kKilledStatus);
        ::WaitForSingleObject(Native(process_), INFINITE);
    }
    ::CloseHandle(Native(process_));
}

size_t ChildProcess::Read(Stream stream, char* buffer, size_t size) {
    const Handle pipe = Pipe(stream);
    if (pipe == -1) return 0;
    const DWORD chunk = size > 1u << 30 ? 1u << 30 : static_cast<DWORD>(size);
    DWORD n = 0;
    if (::ReadFile(Native(pipe), buffer, chunk, &n, nullptr) != 0) return n;
    const DWORD error = ::GetLastError();
    if (error == ERROR_BROKEN_PIPE) return 0;  // every writer has closed its end
    Fail(error, "读取转码程序输出失败");
}

namespace {

// Reads one pipe to its end; `keep` receives each chunk.
template <typename Keep>
void ReadToEnd(HANDLE pipe, Keep keep) {
    if (pipe == INVALID_HANDLE_VALUE) return;
    std::array<char, 4096> buffer{};
    for (;;) {
        DWORD n = 0;
        if (::ReadFile(pipe, buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr) == 0 || n == 0) return;
        keep(buffer.data(), static_cast<size_t>(n));
    }
}

}  // namespace

// Anonymous pipes cannot be polled: the error stream gets a thread of its own.
void ChildProcess::ReadBoth(const ChunkSink& keep) {
    std::thread errors([&] { ReadToEnd(Native(err_), [&](const char* bytes, size_t size) { keep(1, bytes, size); }); });
    ReadToEnd(Native(out_), [&](const char* bytes, size_t size) { keep(0, bytes, size); });
    errors.join();
}

void ChildProcess::CloseStream(Stream stream) { ClosePipe(Pipe(stream)); }

void ChildProcess::Kill() {
    if (process_ != -1 && !waited_) ::TerminateProcess(Native(process_), kKilledStatus);
}

int ChildProcess::Wait() {
    if (::WaitForSingleObject(Native(process_), INFINITE) != WAIT_OBJECT_0) {
        Fail(::GetLastError(), "等待转码程序结束失败");
    }
    DWORD status = 0;
    if (::GetExitCodeProcess(Native(process_), &status) == 0) Fail(::GetLastError(), "等待转码程序结束失败");
    waited_ = true;
    return static_cast<int>(status);
}

}  // namespace vorlimb::platform
