#pragma once
// A shared library loaded while the tool runs, for a dependency that only
// some runs need: loading it at every start would cost each run the time
// to map it and all of its own dependencies.
#include <optional>
#include <string>

namespace vorlimb::platform {

class SharedLibrary {
public:
    /// Loads the library by its file name, searched as the system searches
    /// libraries; none when it cannot be loaded. It stays loaded until the
    /// process ends.
    static std::optional<SharedLibrary> Load(const std::string& name);

    /// The address of the named function; null when the library has none.
    void* Symbol(const char* name) const;

private:
    explicit SharedLibrary(void* handle) : handle_(handle) {}
    void* handle_;
};

}  // namespace vorlimb::platform
