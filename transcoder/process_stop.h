#pragma once
// The one way for code below the entry point to end the whole process at
// once as an orderly end (the output location may not be written): it
// raises ProcessStop, which only the entry point (program.cpp) catches and
// turns into the exit status.
#include <exception>

namespace vorlimb {

class ProcessStop : public std::exception {
public:
    explicit ProcessStop(int status) : status_(status) {}
    int Status() const { return status_; }
    const char* what() const noexcept override { return "process stop"; }

private:
    int status_;
};

}  // namespace vorlimb
