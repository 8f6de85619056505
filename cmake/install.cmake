# Install rules. `cmake --install` puts the programs in bin, their manual
# pages in share/man/man1 (gzip-compressed), README.md, LICENSE and the
# documents README.md links to (docs/*.md) in share/doc/unlzpt; on Windows
# README.txt (the Windows user's page, packaging/windows/README.txt),
# README.md, LICENSE.txt, docs/*.md and the manual pages as plain text
# (doc/*.txt, rendered with groff), all with CR LF line ends, go to the top of
# the tree instead. The rules are made once all directories are read, so every program
# defined anywhere is included.
#
# The library: lzpt.h in include, liblzpt.a and liblzpt.so* (on Windows
# liblzpt.dll in bin, its import library liblzpt.dll.a) in lib, with a CMake
# package (lib/cmake/lzpt: find_package(lzpt CONFIG), lzpt::lzpt) and a
# pkg-config file (lib/pkgconfig/lzpt.pc).
#
# Components: tools (the programs, their pages, README), runtime (the shared
# library), dev (header, static library, link, CMake package, pkg-config
# file) and license (LICENSE). packaging.cmake makes a package of each;
# install-checks.cmake checks what arrives. For them the rules leave two
# global properties: LZPT_INSTALLED_PROGRAMS (the programs installed) and
# LZPT_INSTALLED_FILES (every file to find after installing, relative to the
# prefix).
include(${CMAKE_CURRENT_LIST_DIR}/install-dirs.cmake)
include(CMakePackageConfigHelpers)

find_program(LZPT_GROFF groff)
mark_as_advanced(LZPT_GROFF)
if(NOT WIN32)
  find_program(LZPT_GZIP gzip REQUIRED)
  mark_as_advanced(LZPT_GZIP)
endif()

# Builds OUTPUT from INPUT at build time as text for Windows (text-for-windows.cmake).
function(lzpt_windows_text input output manual)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} -DMANUAL=${manual} -DGROFF=${LZPT_GROFF}
            -P ${PROJECT_SOURCE_DIR}/cmake/text-for-windows.cmake
    DEPENDS ${input} ${PROJECT_SOURCE_DIR}/cmake/text-for-windows.cmake VERBATIM)
endfunction()

# Builds a gzip-compressed copy of INPUT in the build tree, compressed as
# Debian wants it: at the highest level, without a time stamp. Sets OUTPUT to
# its path.
function(lzpt_gzip input output)
  get_filename_component(name ${input} NAME)
  set(copy ${PROJECT_BINARY_DIR}/packaging/gz/${name})
  add_custom_command(OUTPUT ${copy}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${input} ${copy}
    COMMAND ${LZPT_GZIP} -9nf ${copy}
    DEPENDS ${input} VERBATIM)
  set(${output} ${copy}.gz PARENT_SCOPE)
endfunction()

# Installs the library, its header, CMake package and pkg-config file, and
# appends what to check after installing to the list named by OUT.
function(lzpt_install_library out)
  set(installed ${${out}})
  if(TARGET lzpt_static)
    install(TARGETS lzpt_static EXPORT lzpt ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
    list(APPEND installed ${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:lzpt_static>)
  endif()
  if(TARGET lzpt_shared)
    install(TARGETS lzpt_shared EXPORT lzpt
            RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
            LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev
            ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
    if(WIN32)
      list(APPEND installed ${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:lzpt_shared>)
    else()
      list(APPEND installed ${CMAKE_INSTALL_LIBDIR}/$<TARGET_SONAME_FILE_NAME:lzpt_shared>)
    endif()
    list(APPEND installed ${CMAKE_INSTALL_LIBDIR}/$<TARGET_LINKER_FILE_NAME:lzpt_shared>)
  endif()
  install(FILES ${PROJECT_SOURCE_DIR}/include/lzpt.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)
  list(APPEND installed ${CMAKE_INSTALL_INCLUDEDIR}/lzpt.h)

  set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/lzpt)
  install(EXPORT lzpt NAMESPACE lzpt:: DESTINATION ${package_dir} FILE lzptTargets.cmake COMPONENT dev)
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/lzptConfig.cmake.in
                                ${PROJECT_BINARY_DIR}/packaging/lzptConfig.cmake INSTALL_DESTINATION ${package_dir})
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/packaging/lzptConfigVersion.cmake
                                   COMPATIBILITY SameMajorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/lzptConfig.cmake ${PROJECT_BINARY_DIR}/packaging/lzptConfigVersion.cmake
          DESTINATION ${package_dir} COMPONENT dev)
  list(APPEND installed ${package_dir}/lzptConfig.cmake)

  # The pkg-config file finds its prefix from where it is installed.
  set(pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
  string(REGEX REPLACE "[^/]+" ".." up ${pc_dir})
  set(LZPT_PC_PREFIX "\${pcfiledir}/${up}")
  # On Windows -llzpt links the DLL's import library, whose functions lzpt.h
  # declares as imported when LZPT_SHARED is defined.
  set(LZPT_PC_DEFINES "")
  if(WIN32 AND TARGET lzpt_shared)
    set(LZPT_PC_DEFINES " -DLZPT_SHARED")
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/lzpt.pc.in ${PROJECT_BINARY_DIR}/packaging/lzpt.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/lzpt.pc DESTINATION ${pc_dir} COMPONENT dev)
  list(APPEND installed ${pc_dir}/lzpt.pc)
  set(${out} ${installed} PARENT_SCOPE)
endfunction()

function(lzpt_install)
  set(generated "")  # files made at build time
  set(installed "")  # files to check after installing, relative to the prefix
  set(programs "")
  foreach(program IN ITEMS unlzpt lzpt)
    if(NOT TARGET ${program})
      continue()
    endif()
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
    list(APPEND programs ${program})
    set(page ${PROJECT_SOURCE_DIR}/man/${program}.1)
    if(WIN32 AND LZPT_GROFF)
      set(text ${PROJECT_BINARY_DIR}/packaging/${program}.txt)
      lzpt_windows_text(${page} ${text} ON)
      install(FILES ${text} DESTINATION doc COMPONENT tools)
      list(APPEND generated ${text})
      list(APPEND installed doc/${program}.txt)
    elseif(WIN32)
      message(STATUS "groff not found: the manual pages are installed as troff source")
      install(FILES ${page} DESTINATION doc COMPONENT tools)
      list(APPEND installed doc/${program}.1)
    else()
      lzpt_gzip(${page} compressed)
      install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
      list(APPEND generated ${compressed})
      list(APPEND installed ${CMAKE_INSTALL_MANDIR}/man1/${program}.1.gz)
    endif()
  endforeach()

  file(GLOB documents CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)
  if(WIN32)
    foreach(document IN LISTS documents)
      get_filename_component(name ${document} NAME)
      set(text ${PROJECT_BINARY_DIR}/packaging/docs/${name})
      lzpt_windows_text(${document} ${text} OFF)
      install(FILES ${text} DESTINATION docs COMPONENT tools)
      list(APPEND generated ${text})
      list(APPEND installed docs/${name})
    endforeach()
    # README.txt is the Windows user's own page; README.md, which the
    # documents link to, the whole README.
    foreach(doc IN ITEMS packaging/windows/README.txt README.md LICENSE)
      get_filename_component(name ${doc} NAME)
      if(name STREQUAL "LICENSE")
        set(name LICENSE.txt)
      endif()
      set(text ${PROJECT_BINARY_DIR}/packaging/${name})
      lzpt_windows_text(${PROJECT_SOURCE_DIR}/${doc} ${text} OFF)
      list(APPEND generated ${text})
      list(APPEND installed ${name})
    endforeach()
    install(FILES ${PROJECT_BINARY_DIR}/packaging/README.txt ${PROJECT_BINARY_DIR}/packaging/README.md DESTINATION .
            COMPONENT tools)
    install(FILES ${PROJECT_BINARY_DIR}/packaging/LICENSE.txt DESTINATION . COMPONENT license)
  else()
    install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/NEWS.md DESTINATION ${CMAKE_INSTALL_DOCDIR}
            COMPONENT tools)
    install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT license)
    list(APPEND installed ${CMAKE_INSTALL_DOCDIR}/README.md ${CMAKE_INSTALL_DOCDIR}/NEWS.md ${CMAKE_INSTALL_DOCDIR}/LICENSE)
    install(FILES ${documents} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs COMPONENT tools)
    foreach(document IN LISTS documents)
      get_filename_component(name ${document} NAME)
      list(APPEND installed ${CMAKE_INSTALL_DOCDIR}/docs/${name})
    endforeach()
  endif()

  lzpt_install_library(installed)
  add_custom_target(lzpt_install_files ALL DEPENDS ${generated})
  set_property(GLOBAL PROPERTY LZPT_INSTALLED_PROGRAMS ${programs})
  set_property(GLOBAL PROPERTY LZPT_INSTALLED_FILES ${installed})
endfunction()

cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL lzpt_install)
