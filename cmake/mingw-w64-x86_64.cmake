# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (posix threads, so
# std::thread and std::mutex work). Every exe links the C and C++ runtimes
# statically and imports only system DLLs.
#
#   cmake --preset windows     (uses this file)
#
# Tests run under Wine: tests/windows/wine-run is the cross-compiling emulator,
# with one Wine prefix per build folder (<build>/wineprefix).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(kelvane_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${kelvane_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${kelvane_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${kelvane_mingw}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${kelvane_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# Release exes are small: optimised for size, every function and variable in
# a section of its own, the sections nothing uses dropped by the linker, and
# no symbols (the static runtimes bring debug sections along). Written into
# the cache on every configure, so that a build folder made before gets them
# too (the _INIT variables would reach new folders only, and CMake appends
# its own -O3 to them).
set(CMAKE_C_FLAGS_RELEASE "-Os -DNDEBUG -ffunction-sections -fdata-sections"
  CACHE STRING "Windows release: small code" FORCE)
set(CMAKE_CXX_FLAGS_RELEASE "-Os -DNDEBUG -ffunction-sections -fdata-sections"
  CACHE STRING "Windows release: small code" FORCE)
set(CMAKE_EXE_LINKER_FLAGS_RELEASE "-s -Wl,--gc-sections"
  CACHE STRING "Windows release: unused sections dropped, no symbols" FORCE)

# The emulator is a list: the wrapper and the build folder's Wine prefix.
get_filename_component(kelvane_source ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR
  ${kelvane_source}/tests/windows/wine-run ${CMAKE_BINARY_DIR}/wineprefix)
