# Compares the headers in gamekit/platform/, gamekit/support/ and gamekit/image/ with the install's lists: fails on a
# header in neither list and on a listed header that does not exist.
# Usage: cmake -DSOURCE_DIR=... -DLISTS=header_lists.cmake -P check_inventory.cmake
cmake_minimum_required(VERSION 3.25)
include("${LISTS}")

file(GLOB found RELATIVE "${SOURCE_DIR}"
     "${SOURCE_DIR}/gamekit/platform/*.h" "${SOURCE_DIR}/gamekit/support/*.h"
     "${SOURCE_DIR}/gamekit/image/*.h")

set(problems "")
foreach(header IN LISTS found)
    if(NOT header IN_LIST public_headers AND NOT header IN_LIST internal_headers)
        string(APPEND problems "  ${header}: neither installed nor listed as internal\n")
    endif()
endforeach()
foreach(header IN LISTS public_headers internal_headers)
    if(NOT EXISTS "${SOURCE_DIR}/${header}")
        string(APPEND problems "  ${header}: listed but missing\n")
    endif()
endforeach()
foreach(header IN LISTS public_headers)
    if(header IN_LIST internal_headers)
        string(APPEND problems "  ${header}: listed as both installed and internal\n")
    endif()
endforeach()

if(problems)
    message(FATAL_ERROR "Header lists of cmake/install.cmake are out of date:\n${problems}")
endif()
