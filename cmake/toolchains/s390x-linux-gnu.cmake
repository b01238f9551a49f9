# 64-bit IBM Z Linux, big-endian, run under qemu-s390x. See linux-cross.cmake.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(GAMEKIT_CROSS_TRIPLET s390x-linux-gnu)
set(GAMEKIT_CROSS_EMULATOR qemu-s390x-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
