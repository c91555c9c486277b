/*
 * Wraps LoadLibraryW and GetProcAddress, keeping the module handle as a plain void pointer.
 */
#include "platform/shared_library.h"

#include <windows.h>

#include "platform/win32_support.h"

namespace vorlimb::platform {

std::optional<SharedLibrary> SharedLibrary::Load(const std::string& name) {
    // The wide call takes UTF-16, so a UTF-8 name loads whatever the ANSI code page.
    HMODULE module = ::LoadLibraryW(win32::Widen(name).c_str());
    if (module == nullptr) return std::nullopt;
    return SharedLibrary(reinterpret_cast<void*>(module));
}

void* SharedLibrary::Symbol(const char* name) const {
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle_), name));
}

}  // namespace vorlimb::platform
