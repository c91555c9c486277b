# Cross build of vorlimb.exe with Debian's mingw-w64 toolchain. The posix
# thread model is the one whose libstdc++ has std::thread. The libraries it
# links (PCRE2, GoogleTest) are built by `scripts/setup --windows` into
# VORLIMB_WINDOWS_DEPS; the tests run under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

if(NOT VORLIMB_WINDOWS_DEPS)
  get_filename_component(VORLIMB_WINDOWS_DEPS "${CMAKE_CURRENT_LIST_DIR}/../build-deps/mingw-x64" ABSOLUTE)
endif()
set(VORLIMB_WINDOWS_DEPS "${VORLIMB_WINDOWS_DEPS}" CACHE PATH "Prefix of the mingw builds of PCRE2 and GoogleTest")

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 "${VORLIMB_WINDOWS_DEPS}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One .exe that needs no DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

find_program(VORLIMB_WINE wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine-run")
