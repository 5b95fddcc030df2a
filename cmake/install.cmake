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

# The public headers are the library's header set; the headers beside its
# sources are in no set, so they are never installed. Installing the set adds
# its destination to the exported target's include directories.
install(TARGETS sapling
  EXPORT SaplingTargets
  ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT ${_sapling_component}
  LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT ${_sapling_component}
  RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT ${_sapling_component}
  FILE_SET HEADERS DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}" COMPONENT ${_sapling_component}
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
# The library is static, so what it links must be linked by every game.
set(SAPLING_PC_REQUIRES_IMAGES "")
if(NOT EMSCRIPTEN)
  set(SAPLING_PC_REQUIRES_IMAGES " x11")
endif()
if(SAPLING_WITH_IMAGES)
  string(APPEND SAPLING_PC_REQUIRES_IMAGES " SDL2_image zlib libpng")
endif()
if(SAPLING_WITH_TEXT)
  string(APPEND SAPLING_PC_REQUIRES_IMAGES " freetype2 harfbuzz")
endif()
if(SAPLING_WITH_AUDIO)
  string(APPEND SAPLING_PC_REQUIRES_IMAGES " sndfile")
endif()
configure_file("${CMAKE_CURRENT_LIST_DIR}/sapling.pc.in" "${PROJECT_BINARY_DIR}/cmake/sapling.pc"
  @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/cmake/sapling.pc"
  DESTINATION "${SAPLING_INSTALL_PKGCONFIGDIR}"
  COMPONENT ${_sapling_component}
)

# The default font and its license.
install(FILES "${PROJECT_SOURCE_DIR}/assets/fonts/DejaVuSans.ttf"
  "${PROJECT_SOURCE_DIR}/assets/fonts/DejaVuSans-LICENSE.txt"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/sapling/fonts"
  COMPONENT ${_sapling_component}
)

unset(_sapling_component)
unset(_sapling_pc_to_prefix)
