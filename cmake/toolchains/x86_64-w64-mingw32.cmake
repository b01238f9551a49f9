# Windows (64-bit) with Debian's mingw-w64, the POSIX-threads flavour (std::thread and
# std::mutex work with it). GAMEKIT_WINDOWS_DEPS, when set, is a prefix of target libraries
# (libjpeg from scripts/build-windows-jpeg.sh) searched before the toolchain's own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
if(DEFINED ENV{GAMEKIT_WINDOWS_DEPS})
    list(PREPEND CMAKE_FIND_ROOT_PATH "$ENV{GAMEKIT_WINDOWS_DEPS}")
elseif(GAMEKIT_WINDOWS_DEPS)
    list(PREPEND CMAKE_FIND_ROOT_PATH "${GAMEKIT_WINDOWS_DEPS}")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The programs carry the compiler's runtime, so that they run from any folder under Wine or on
# Windows without the toolchain's DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Built programs run under Wine during the build (test discovery, the demo's data).
set(CMAKE_CROSSCOMPILING_EMULATOR wine CACHE STRING "What runs the built programs on the build machine")

# GCC for mingw rejects the AVX-512 kernels' vector returns without AVX-512 at -O2, and its
# stack alignment for AVX on Win64 is not to be trusted: the Windows target goes without them.
set(GAMEKIT_WITH_AVX512 OFF CACHE BOOL "Build the AVX-512 conversion kernels")
