# Installation: the gcwindow tool, its man page, and the libraries with their
# headers and a CMake package, so that another project can write
#
#   find_package(gcwindow REQUIRED)
#   target_link_libraries(app PRIVATE gcwindow::survey gcwindow::seqtools)
#
# and include "survey/Survey.h" or "seqtools/SeqText.h" as this project does.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(GCWINDOW_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/gcwindow)

# gcwindow_install_library(<target>) installs the library <target>, named
# after its folder, the headers of that folder under
# include/gcwindow/<folder>/, and puts it in the package as
# gcwindow::<target>. The library must give its include directory as
# $<BUILD_INTERFACE:...>.
function(gcwindow_install_library target)
  get_target_property(dir ${target} SOURCE_DIR)
  get_filename_component(folder ${dir} NAME)
  # Position-independent, so that a consumer may link it into a shared
  # library.
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON
                                             EXPORT_NAME ${target})
  install(TARGETS ${target} EXPORT gcwindowTargets
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
          INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/gcwindow)
  install(DIRECTORY ${dir}/
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/gcwindow/${folder}
          FILES_MATCHING PATTERN "*.h")
  add_library(gcwindow::${target} ALIAS ${target})
endfunction()

# gcwindow_install_package() installs the tool, the man page and the package
# files; call it once, after every gcwindow_install_library.
function(gcwindow_install_package)
  install(TARGETS gcwindow RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

  # Written at build time by gcwindow_docs (docs/gen/CMakeLists.txt).
  install(FILES ${PROJECT_BINARY_DIR}/gcwindow.1
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

  # Headers where earlier versions installed them, each forwarding to its
  # home now (cmake/compat/).
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/cmake/compat/
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/gcwindow
          FILES_MATCHING PATTERN "*.h")

  install(EXPORT gcwindowTargets NAMESPACE gcwindow::
          DESTINATION ${GCWINDOW_PACKAGE_DIR})
  configure_package_config_file(
    ${PROJECT_SOURCE_DIR}/cmake/gcwindowConfig.cmake.in
    ${PROJECT_BINARY_DIR}/gcwindowConfig.cmake
    INSTALL_DESTINATION ${GCWINDOW_PACKAGE_DIR})
  # Before 1.0 a new minor version may change the libraries' interface.
  write_basic_package_version_file(
    ${PROJECT_BINARY_DIR}/gcwindowConfigVersion.cmake
    COMPATIBILITY SameMinorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/gcwindowConfig.cmake
                ${PROJECT_BINARY_DIR}/gcwindowConfigVersion.cmake
          DESTINATION ${GCWINDOW_PACKAGE_DIR})
endfunction()
