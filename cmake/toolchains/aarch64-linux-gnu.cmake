# 64-bit ARM Linux, run under qemu-aarch64. See linux-cross.cmake.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(GAMEKIT_CROSS_TRIPLET aarch64-linux-gnu)
set(GAMEKIT_CROSS_EMULATOR qemu-aarch64-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
