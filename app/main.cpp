/*
 * Prepares the process first, then hands the arguments to Program::Main, whose result becomes the
 * exit status.
 */
#include "app/program.h"
#include "platform/startup.h"

int main(int argc, char** argv) {
    vorlimb::platform::PrepareProcess();
    return vorlimb::Program::Main(vorlimb::platform::CommandLineArguments(argc, argv));
}
