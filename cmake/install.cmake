# Install rules: the layout a host team expects from a plug-in.
#
#   bin/avatar_host                         the reference host program
#   <libdir>/libqx_avatar_rc_entry.so       the entry library ...
#   <libdir>/libQX3DAvatar.so               ... and the stand-in renderer beside
#                                           it, found through RUNPATH $ORIGIN
#   <libdir>/qx3d_render_worker             the renderer's worker program, which
#                                           it looks for beside itself
#   <libdir>/libqx_entry_loader.so.1        the hosts' loader of the entry
#                                           library (avatar_host, the element,
#                                           the Python package), found through
#                                           their RUNPATH
#   include/qx_avatar_rc_entry.h            the public header
#   <libdir>/pkgconfig/qx_avatar_rc_entry.pc
#   <libdir>/cmake/qx_avatar_rc_entry/      the CMake package (below)
#   share/qx_avatar_rc_entry/samples/       the sample avatar
#   <libdir>/gstreamer-1.0/libgstqxavatar.so the GStreamer element, when built;
#                                           it loads the entry library one
#                                           folder up by default
#   lib/python3/dist-packages/qx_avatar/    the Python package, when built
#                                           (QX_PYTHON_INSTALL_DIR)
#   <libdir>/obs-plugins/qxavatar-obs.so    the OBS Studio filter, when built,
#                                           where Debian's OBS looks for
#                                           plugins; it loads the entry
#                                           library one folder up
#   share/obs/obs-plugins/qxavatar-obs/     the filter's texts (locale/*.ini),
#                                           where OBS looks for them
#
# <libdir> is lib (lib/<multiarch> under /usr on Debian). The .pc file and
# the CMake package are relocatable: each finds the prefix from where it
# lies, so a tree installed with `cmake --install build --prefix DIR` works
# where it lands.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS qx_avatar_rc_entry qx_avatar_rc_entry_header
  EXPORT qx_avatar_rc_entry_targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})

# Only the real renderer target: the link stub of the entry library carries
# the same file name but must never be installed.
if(TARGET QX3DAvatar)
  install(TARGETS QX3DAvatar
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(TARGET qx3d_render_worker)
  install(TARGETS qx3d_render_worker RUNTIME DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()

install(FILES ${PROJECT_SOURCE_DIR}/include/qx_avatar_rc_entry.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

if(NOT WIN32)
  install(TARGETS qx_entry_loader LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_SKIP)
endif()
if(TARGET avatar_host)
  install(TARGETS avatar_host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  qx_find_entry_loader_when_installed(avatar_host ${CMAKE_INSTALL_BINDIR})
endif()
if(TARGET gstqxavatar)
  install(TARGETS gstqxavatar LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/gstreamer-1.0)
  qx_find_entry_loader_when_installed(gstqxavatar ${CMAKE_INSTALL_LIBDIR}/gstreamer-1.0)
endif()
if(TARGET qxavatar-obs)
  install(TARGETS qxavatar-obs LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/obs-plugins)
  # Its texts, where OBS looks for a system plugin's data.
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/obs/data/
          DESTINATION ${CMAKE_INSTALL_DATADIR}/obs/obs-plugins/qxavatar-obs)
  qx_find_entry_loader_when_installed(qxavatar-obs ${CMAKE_INSTALL_LIBDIR}/obs-plugins)
endif()
if(TARGET qx_avatar_extension)
  install(TARGETS qx_avatar_extension LIBRARY DESTINATION ${QX_PYTHON_INSTALL_DIR}/qx_avatar)
  qx_find_entry_loader_when_installed(qx_avatar_extension ${QX_PYTHON_INSTALL_DIR}/qx_avatar)
  get_target_property(qx_python_installed_files qx_avatar_python QX_INSTALLED_FILES)
  install(FILES ${qx_python_installed_files} DESTINATION ${QX_PYTHON_INSTALL_DIR}/qx_avatar)
endif()

install(DIRECTORY ${PROJECT_SOURCE_DIR}/samples/
  DESTINATION ${CMAKE_INSTALL_DATADIR}/qx_avatar_rc_entry/samples)

# pkg-config: Cflags for the header; Libs for hosts that link directly;
# entry_library, the full path, for hosts that load it at run time.
file(RELATIVE_PATH qx_pc_to_prefix
  "${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig" "${CMAKE_INSTALL_PREFIX}")
string(REGEX REPLACE "/$" "" qx_pc_to_prefix "${qx_pc_to_prefix}")
set(qx_pc_file ${CMAKE_BINARY_DIR}/pkgconfig/qx_avatar_rc_entry.pc)
file(WRITE ${qx_pc_file}
"prefix=\${pcfiledir}/${qx_pc_to_prefix}
libdir=\${prefix}/${CMAKE_INSTALL_LIBDIR}
includedir=\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}
entry_library=\${libdir}/${CMAKE_SHARED_LIBRARY_PREFIX}qx_avatar_rc_entry${CMAKE_SHARED_LIBRARY_SUFFIX}

Name: qx_avatar_rc_entry
Description: Draws a 3D avatar into video frames; a plug-in that hosts load at run time
Version: ${PROJECT_VERSION}
Cflags: -I\${includedir}
Libs: -L\${libdir} -lqx_avatar_rc_entry
")
install(FILES ${qx_pc_file} DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# CMake package: find_package(qx_avatar_rc_entry) gives the imported targets
# qx_avatar_rc_entry::qx_avatar_rc_entry (the library, with the header) and
# qx_avatar_rc_entry::header (the header alone, for hosts that load the
# library at run time), and qx_avatar_rc_entry_LIBRARY, the path to load.
set(qx_cmake_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/qx_avatar_rc_entry)
install(EXPORT qx_avatar_rc_entry_targets
  NAMESPACE qx_avatar_rc_entry::
  FILE qx_avatar_rc_entryTargets.cmake
  DESTINATION ${qx_cmake_package_dir})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/qx_avatar_rc_entryConfig.cmake.in
  ${CMAKE_BINARY_DIR}/cmake/qx_avatar_rc_entryConfig.cmake
  INSTALL_DESTINATION ${qx_cmake_package_dir})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/cmake/qx_avatar_rc_entryConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_BINARY_DIR}/cmake/qx_avatar_rc_entryConfig.cmake
  ${CMAKE_BINARY_DIR}/cmake/qx_avatar_rc_entryConfigVersion.cmake
  DESTINATION ${qx_cmake_package_dir})
