# Installation and packaging: the three layer libraries with their public headers, the launcher
# and the tool, a CMake package (find_package(gamekit)) with targets gamekit::platform,
# gamekit::support, gamekit::image, gamekit::start and gamekit::gamekit, and gamekit.pc.
# Included from the root CMakeLists.txt once every target exists.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

option(GAMEKIT_INSTALL "Generate the install rules" ${PROJECT_IS_TOP_LEVEL})

set(gamekit_libraries platform support image)

# Headers of the layer folders that stay inside the project, for the layers' own files and
# their tests (README names them; HeaderInventory checks both against the tree).
set(gamekit_internal_headers
    gamekit/platform/backend.h
    gamekit/support/pack_records.h
    gamekit/image/convert_plan.h
    gamekit/image/jpeg_source.h
    gamekit/image/pixel_formats.h
    gamekit/image/simd/tiers.h
    gamekit/image/simd/table.h
    gamekit/image/simd/probe.h
    gamekit/image/simd/highway_settings.h
)
# Every other header of the layer folders is a module's own, the only ones a game includes,
# each installed at the path it has here: a game writes #include <gamekit/support/file.h>. So
# a new module's header cannot be left out of the install. The backends' folders, tools/ and
# launcher/ stay inside the project.
file(GLOB gamekit_public_headers RELATIVE "${PROJECT_SOURCE_DIR}" CONFIGURE_DEPENDS
     "${PROJECT_SOURCE_DIR}/gamekit/platform/*.h" "${PROJECT_SOURCE_DIR}/gamekit/support/*.h"
     "${PROJECT_SOURCE_DIR}/gamekit/image/*.h")
list(REMOVE_ITEM gamekit_public_headers ${gamekit_internal_headers})

# The include folder is the install's include/ itself; the headers' own gamekit/ folder keeps
# their names apart from a game's (a game may have a support/file.h of its own).
set(GAMEKIT_INSTALL_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
set(GAMEKIT_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/${PROJECT_NAME}")
# The launcher is copied beside a game's install.dat rather than run from PATH, where a program
# called "start" would only clash with other names.
set(GAMEKIT_INSTALL_LAUNCHERDIR "${CMAKE_INSTALL_LIBEXECDIR}/${PROJECT_NAME}")

foreach(library IN LISTS gamekit_libraries)
    # libplatform.a or libimage.a would clash with other libraries in a shared prefix.
    set_target_properties(${library} PROPERTIES OUTPUT_NAME "${PROJECT_NAME}_${library}")
    target_include_directories(${library} PUBLIC
        $<INSTALL_INTERFACE:${GAMEKIT_INSTALL_INCLUDEDIR}>)
    target_compile_features(${library} PUBLIC cxx_std_20)

    # A static library's private links stay in its link interface as $<LINK_ONLY:...>; the
    # warning flags only concern the project's own build and must not reach the package.
    get_target_property(links ${library} INTERFACE_LINK_LIBRARIES)
    if(links)
        list(TRANSFORM links REPLACE "^\\$<LINK_ONLY:gamekit_warnings>$"
             "$<BUILD_INTERFACE:$<LINK_ONLY:gamekit_warnings>>")
        set_target_properties(${library} PROPERTIES INTERFACE_LINK_LIBRARIES "${links}")
    endif()

    # The same names for a game that adds this project as a subdirectory.
    add_library(${PROJECT_NAME}::${library} ALIAS ${library})
endforeach()
add_executable(${PROJECT_NAME}::start ALIAS start)
if(TARGET gamekit)
    add_executable(${PROJECT_NAME}::gamekit ALIAS gamekit)
endif()

if(NOT GAMEKIT_INSTALL)
    return()
endif()

install(TARGETS ${gamekit_libraries} EXPORT gamekitTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)
if(TARGET gamekit)
    install(TARGETS gamekit EXPORT gamekitTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
endif()
install(TARGETS start EXPORT gamekitTargets
    RUNTIME DESTINATION ${GAMEKIT_INSTALL_LAUNCHERDIR} COMPONENT Runtime)
# The tool's man pages (made at build time from its help) and its bash completion, where
# bash-completion looks for them by the command's name.
install(FILES ${GAMEKIT_MAN_PAGES} DESTINATION "${CMAKE_INSTALL_MANDIR}/man1" COMPONENT Runtime)
install(FILES "${PROJECT_SOURCE_DIR}/tools/gamekit.bash"
    DESTINATION "${CMAKE_INSTALL_DATADIR}/bash-completion/completions" RENAME gamekit
    COMPONENT Runtime)

foreach(header IN LISTS gamekit_public_headers)
    get_filename_component(folder "${header}" DIRECTORY)
    install(FILES "${PROJECT_SOURCE_DIR}/${header}"
        DESTINATION "${GAMEKIT_INSTALL_INCLUDEDIR}/${folder}" COMPONENT Development)
endforeach()

install(EXPORT gamekitTargets
    NAMESPACE ${PROJECT_NAME}::
    FILE gamekitTargets.cmake
    DESTINATION ${GAMEKIT_INSTALL_CMAKEDIR}
    COMPONENT Development)

configure_package_config_file(
    "${CMAKE_CURRENT_LIST_DIR}/gamekitConfig.cmake.in"
    "${PROJECT_BINARY_DIR}/gamekitConfig.cmake"
    INSTALL_DESTINATION ${GAMEKIT_INSTALL_CMAKEDIR})
write_basic_package_version_file(
    "${PROJECT_BINARY_DIR}/gamekitConfigVersion.cmake"
    VERSION ${PROJECT_VERSION}
    COMPATIBILITY SameMajorVersion)
install(FILES
    "${PROJECT_BINARY_DIR}/gamekitConfig.cmake"
    "${PROJECT_BINARY_DIR}/gamekitConfigVersion.cmake"
    DESTINATION ${GAMEKIT_INSTALL_CMAKEDIR}
    COMPONENT Development)

# gamekit.pc finds its prefix from its own place (${pcfiledir}), so that `cmake --install
# --prefix` anywhere and a moved install tree both give the right paths.
set(pc_folder "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set(pc_prefix "${CMAKE_INSTALL_PREFIX}")
else()
    file(RELATIVE_PATH pc_up "/prefix/${pc_folder}" "/prefix")
    string(REGEX REPLACE "/$" "" pc_up "${pc_up}")
    set(pc_prefix "\${pcfiledir}/${pc_up}")
endif()
foreach(kind LIBDIR INCLUDEDIR)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
        set(pc_${kind} "${CMAKE_INSTALL_${kind}}")
    else()
        set(pc_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
    endif()
endforeach()
set(pc_requires "libjpeg")
set(pc_libs "")
foreach(library image support platform)  # users before what they use, for the linker
    string(APPEND pc_libs " -l${PROJECT_NAME}_${library}")
endforeach()
# The X11 backend opens libX11 at run time: what links it is the loader's library alone.
if(GAMEKIT_WITH_X11)
    foreach(library IN LISTS CMAKE_DL_LIBS)
        string(APPEND pc_libs " -l${library}")
    endforeach()
endif()
configure_file("${CMAKE_CURRENT_LIST_DIR}/gamekit.pc.in" "${PROJECT_BINARY_DIR}/gamekit.pc" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/gamekit.pc" DESTINATION ${pc_folder} COMPONENT Development)
