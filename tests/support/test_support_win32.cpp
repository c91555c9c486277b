#include "tests/support/test_support.h"

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>

namespace fs = std::filesystem;

namespace vorlimb::testing {

TempDir::TempDir() {
    std::random_device seed;
    std::mt19937_64 random(seed());
    const fs::path base = fs::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path candidate = base / ("vorlimb-test-" + std::to_string(random() % 1000000000));
        if (fs::create_directory(candidate)) {
            path_ = candidate.string();
            return;
        }
    }
    throw std::runtime_error("no temporary folder could be made");
}

TempDir::~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

void SetEnvironment(const std::string& name, const std::string& value) {
    // "=E:" (a drive's current folder, as cmd keeps it) is no name the C
    // library takes; the system's own environment holds it.
    if (name.rfind('=', 0) == 0) {
        ::SetEnvironmentVariableA(name.c_str(), value.c_str());
        return;
    }
    ::_putenv_s(name.c_str(), value.c_str());
}

void UnsetEnvironment(const std::string& name) { ::_putenv_s(name.c_str(), ""); }

int ThisProcessId() { return static_cast<int>(::GetCurrentProcessId()); }

}  // namespace vorlimb::testing
