# The part that the Linux cross toolchain files share. The including file sets
# CMAKE_SYSTEM_PROCESSOR, GAMEKIT_CROSS_TRIPLET (the GNU triplet, which names Debian's cross
# compilers and their libc in /usr/<triplet>), GAMEKIT_CROSS_EMULATOR (the qemu-user program,
# or empty where the host runs the target's programs itself) and, where it differs from the
# triplet, GAMEKIT_CROSS_MULTIARCH (Debian's folder name for the architecture's libraries).
#
# The target's other libraries (libjpeg, libX11 and what it needs, GoogleTest) come from a
# private sysroot of unpacked Debian packages, GAMEKIT_SYSROOT, which scripts/cross-test.sh
# prepares; nothing of the target is installed into the machine.
set(CMAKE_SYSTEM_NAME Linux)
if(NOT GAMEKIT_CROSS_MULTIARCH)
    set(GAMEKIT_CROSS_MULTIARCH ${GAMEKIT_CROSS_TRIPLET})
endif()

if(NOT GAMEKIT_SYSROOT AND DEFINED ENV{GAMEKIT_SYSROOT})
    set(GAMEKIT_SYSROOT "$ENV{GAMEKIT_SYSROOT}")
endif()
if(NOT GAMEKIT_SYSROOT OR NOT IS_DIRECTORY "${GAMEKIT_SYSROOT}/usr/include")
    message(FATAL_ERROR "GAMEKIT_SYSROOT must name the target's unpacked libraries "
                        "(scripts/cross-test.sh ${CMAKE_SYSTEM_PROCESSOR} prepares one)")
endif()
# try_compile projects read this file again and must see the same sysroot.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES GAMEKIT_SYSROOT)

set(CMAKE_C_COMPILER ${GAMEKIT_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${GAMEKIT_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${GAMEKIT_CROSS_MULTIARCH})

# Libraries, headers and packages of the target only; programs (the build's tools) of the host.
set(CMAKE_FIND_ROOT_PATH "${GAMEKIT_SYSROOT}" "/usr/${GAMEKIT_CROSS_TRIPLET}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The sysroot holds no C library, only the unpacked packages' headers, so it may come first.
# Debian keeps architecture-specific headers (libjpeg's jconfig.h) in a folder of the triplet.
set(sysroot_include "-isystem ${GAMEKIT_SYSROOT}/usr/include/${GAMEKIT_CROSS_MULTIARCH}")
set(CMAKE_C_FLAGS_INIT "${sysroot_include}")
set(CMAKE_CXX_FLAGS_INIT "${sysroot_include}")

# The sysroot's libraries are found at link time (-rpath-link: libX11's own dependencies) and
# at run time (-rpath). An old-style RPATH, unlike RUNPATH, also serves the libraries' own
# dependencies, which a test program does not name itself.
set(sysroot_libraries "${GAMEKIT_SYSROOT}/usr/lib/${GAMEKIT_CROSS_MULTIARCH}:${GAMEKIT_SYSROOT}/lib/${GAMEKIT_CROSS_MULTIARCH}")
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-Wl,--disable-new-dtags -Wl,-rpath-link,${sysroot_libraries} -Wl,-rpath,${sysroot_libraries} ${GAMEKIT_CROSS_LINKER_FLAGS}")

# Programs that the build runs (test discovery, the demo's data) and the tests themselves run
# through the emulator. QEMU_LD_PREFIX is set in the environment rather than passed as -L, so
# that the programs a test starts, which the kernel hands to qemu through binfmt_misc, find
# the target's C library too.
# The tests learn of the emulator through GAMEKIT_TEST_EMULATOR (tests/CMakeLists.txt). Where
# the host runs the target's programs itself, env is the launcher: CMake runs a program that
# the build made only through one when cross-compiling.
if(GAMEKIT_CROSS_EMULATOR)
    find_program(GAMEKIT_QEMU ${GAMEKIT_CROSS_EMULATOR} REQUIRED)
    set(CMAKE_CROSSCOMPILING_EMULATOR
        /usr/bin/env QEMU_LD_PREFIX=/usr/${GAMEKIT_CROSS_TRIPLET} ${GAMEKIT_QEMU})
    set(GAMEKIT_TEST_EMULATOR ${GAMEKIT_CROSS_EMULATOR})
else()
    set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/env)
    set(GAMEKIT_TEST_EMULATOR "")
endif()
