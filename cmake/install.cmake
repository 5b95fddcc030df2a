# Installation: the static library, its public headers, a CMake package
# (find_package(Sapling) then link Sapling::sapling) and a pkg-config file.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Both follow the library directory unless given on the command line.
if(NOT DEFINED SAPLING_INSTALL_CMAKEDIR)
  set(SAPLING_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/Sapling")
endif()
if(NOT DEFINED SAPLING_INSTALL_PKGCONFIGDIR)
  set(SAPLING_INSTALL_PKGCONFIGDIR "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
endif()

# Everything here belongs to one component, so `cmake --install --component
# Sapling_Development` installs the framework without any game.
set(_sapling_component Sapling_Development)

# The library's own usage requirements already name <prefix>/include; a
# different include dir has to be added to the exported target.
set(_sapling_includes)
if(NOT CMAKE_INSTALL_INCLUDEDIR STREQUAL "include")
  set(_sapling_includes INCLUDES DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}")
endif()
install(TARGETS sapling
  EXPORT SaplingTargets
  ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT ${_sapling_component}
  LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT ${_sapling_component}
  RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT ${_sapling_component}
  ${_sapling_includes}
)

# Every header under sapling/ is public except the ones named here, which only
# the library's own sources include. A header listed here must never be
# included by a public one (the package test checks that).
set(SAPLING_INTERNAL_HEADERS
  node/callback_list.hpp
  node/child_list.hpp
  node/passes.hpp
  sdl/bmp_check.hpp
  sdl/sdl_error.hpp
)
set(_sapling_header_excludes)
foreach(header IN LISTS SAPLING_INTERNAL_HEADERS)
  list(APPEND _sapling_header_excludes PATTERN "${header}" EXCLUDE)
endforeach()
install(DIRECTORY "${PROJECT_SOURCE_DIR}/sapling/"
  DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/sapling"
  COMPONENT ${_sapling_component}
  FILES_MATCHING PATTERN "*.hpp"
  ${_sapling_header_excludes}
)

install(EXPORT SaplingTargets
  NAMESPACE Sapling::
  FILE SaplingTargets.cmake
  DESTINATION "${SAPLING_INSTALL_CMAKEDIR}"
  COMPONENT ${_sapling_component}
)

configure_package_config_file(
  "${CMAKE_CURRENT_LIST_DIR}/SaplingConfig.cmake.in"
  "${PROJECT_BINARY_DIR}/cmake/SaplingConfig.cmake"
  INSTALL_DESTINATION "${SAPLING_INSTALL_CMAKEDIR}"
)
# 0.x releases break things between minor versions, so only the same minor
# version counts as compatible.
write_basic_package_version_file(
  "${PROJECT_BINARY_DIR}/cmake/SaplingConfigVersion.cmake"
  VERSION "${PROJECT_VERSION}"
  COMPATIBILITY SameMinorVersion
)
install(FILES
  "${PROJECT_BINARY_DIR}/cmake/SaplingConfig.cmake"
  "${PROJECT_BINARY_DIR}/cmake/SaplingConfigVersion.cmake"
  DESTINATION "${SAPLING_INSTALL_CMAKEDIR}"
  COMPONENT ${_sapling_component}
)

# The .pc file finds its prefix from its own location, so it stays right when
# the prefix is only chosen at install time (`cmake --install build --prefix P`).
if(IS_ABSOLUTE "${SAPLING_INSTALL_PKGCONFIGDIR}")
  message(FATAL_ERROR "SAPLING_INSTALL_PKGCONFIGDIR must be relative to the install prefix")
endif()
file(RELATIVE_PATH _sapling_pc_to_prefix
  "/prefix/${SAPLING_INSTALL_PKGCONFIGDIR}" "/prefix")
string(REGEX REPLACE "/$" "" _sapling_pc_to_prefix "${_sapling_pc_to_prefix}")
set(SAPLING_PC_PREFIX "\${pcfiledir}/${_sapling_pc_to_prefix}")
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(SAPLING_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(SAPLING_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
configure_file("${CMAKE_CURRENT_LIST_DIR}/sapling.pc.in" "${PROJECT_BINARY_DIR}/cmake/sapling.pc"
  @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/cmake/sapling.pc"
  DESTINATION "${SAPLING_INSTALL_PKGCONFIGDIR}"
  COMPONENT ${_sapling_component}
)

unset(_sapling_component)
unset(_sapling_includes)
unset(_sapling_header_excludes)
unset(_sapling_pc_to_prefix)
