# Fails when a file of the libraries or the launcher outside the backend folders includes a
# header of POSIX, Linux, X11 or Windows: such code calls services.h or runtime.h instead, so
# that a new backend is all a new operating system needs.
# Usage: cmake -DSOURCE_DIR=... -P check_system_includes.cmake
cmake_minimum_required(VERSION 3.25)

set(backend_folders host x11 posix win32)
set(system_header
    "^((unistd|fcntl|poll|signal|spawn|dirent|pthread|dlfcn|termios|pwd|grp|sched|libgen|glob|fnmatch|syslog|netdb|strings|utime)\\.h|(sys|linux|asm|X11|arpa|netinet|net)/.*|(windows|winbase|winuser|wingdi|winnt|shellapi|shlobj|objbase|io|direct|process)\\.h)$")

file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}"
     "${SOURCE_DIR}/gamekit/*.h" "${SOURCE_DIR}/gamekit/*.cpp"
     "${SOURCE_DIR}/launcher/*.h" "${SOURCE_DIR}/launcher/*.cpp")

set(problems "")
foreach(source IN LISTS sources)
    string(REGEX MATCH "^gamekit/platform/([^/]+)/" backend "${source}")
    if(backend AND CMAKE_MATCH_1 IN_LIST backend_folders)
        continue()
    endif()
    file(STRINGS "${SOURCE_DIR}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*<")
    foreach(line IN LISTS includes)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*<([^>]*)>.*$" "\\1" header "${line}")
        string(TOLOWER "${header}" lowered)
        if(header MATCHES "${system_header}" OR lowered MATCHES "${system_header}")
            string(APPEND problems "  ${source}: <${header}>\n")
        endif()
    endforeach()
endforeach()

if(problems)
    message(FATAL_ERROR "Operating-system headers outside the backend folders:\n${problems}")
endif()
