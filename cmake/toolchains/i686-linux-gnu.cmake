# 32-bit x86 Linux. An x86-64 kernel runs these programs itself, so there is no emulator: the
# programs name the cross C library's loader and folder, which the machine has no 32-bit one of
# its own. See linux-cross.cmake.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(GAMEKIT_CROSS_TRIPLET i686-linux-gnu)
set(GAMEKIT_CROSS_EMULATOR "")
set(GAMEKIT_CROSS_MULTIARCH i386-linux-gnu)
set(GAMEKIT_CROSS_LINKER_FLAGS
    "-Wl,--dynamic-linker=/usr/i686-linux-gnu/lib/ld-linux.so.2 -Wl,-rpath,/usr/i686-linux-gnu/lib")
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
