/*
 * Wraps dlopen and dlsym around one library handle.
 */
#include "platform/shared_library.h"

#include <dlfcn.h>

namespace vorlimb::platform {

std::optional<SharedLibrary> SharedLibrary::Load(const std::string& name) {
    // RTLD_NOW makes a library with unresolved symbols fail here, not at a later call; RTLD_LOCAL
    // keeps its symbols from libraries loaded afterwards.
    void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return std::nullopt;
    return SharedLibrary(handle);
}

void* SharedLibrary::Symbol(const char* name) const { return ::dlsym(handle_, name); }

}  // namespace vorlimb::platform
