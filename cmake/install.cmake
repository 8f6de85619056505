# Install rules and packages. `cmake --install` puts the programs in bin, their
# manual pages in share/man/man1 (gzip-compressed), README.md and LICENSE in
# share/doc/unlzpt; on Windows README.txt, LICENSE.txt and the manual pages as
# plain text (doc/*.txt, rendered with groff) go to the top of the tree
# instead. `cpack` in a build directory makes Debian packages on Linux and a
# .zip for Windows. The rules are made once all directories are read, so every
# program defined anywhere is included.
#
# The library: lzpt.h in include, liblzpt.a and liblzpt.so* (on Windows
# liblzpt.dll in bin, its import library liblzpt.dll.a) in lib, with a CMake
# package (lib/cmake/lzpt: find_package(lzpt CONFIG), lzpt::lzpt) and a
# pkg-config file (lib/pkgconfig/lzpt.pc).
#
# Components, one Debian package each: tools (the programs: package unlzpt,
# which also provides the name lzpt), runtime (the shared library: liblzpt1)
# and dev (header, static library, link, CMake package, pkg-config file:
# liblzpt-dev). The Debian packages' own files
# (copyright, changelog) sit in a <component>_deb component of the same
# package group, left out of a plain `cmake --install`; LICENSE is a component
# of its own, which the Debian packages leave out for their copyright file.
include(${CMAKE_CURRENT_LIST_DIR}/install-dirs.cmake)
include(CMakePackageConfigHelpers)

# The maintainer named in the Debian packages and their changelog. By default
# the one Debian's own tools take (DEBFULLNAME and DEBEMAIL), else the git
# identity of whoever builds (user.name, user.email), else the author of the
# source tree's last commit. Empty when none is known: CPack then refuses to
# make a Debian package.
function(lzpt_default_contact out)
  set(contact "")
  if(DEFINED ENV{DEBEMAIL} AND "$ENV{DEBEMAIL}" MATCHES "<")
    set(contact "$ENV{DEBEMAIL}")
  elseif(DEFINED ENV{DEBEMAIL} AND DEFINED ENV{DEBFULLNAME})
    set(contact "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
  else()
    find_package(Git QUIET)
    if(Git_FOUND)
      execute_process(COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} config user.name
                      OUTPUT_VARIABLE name OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      execute_process(COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} config user.email
                      OUTPUT_VARIABLE email OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(name AND email)
        set(contact "${name} <${email}>")
      else()
        execute_process(COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} log -1 "--format=%an <%ae>"
                        OUTPUT_VARIABLE contact OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      endif()
    endif()
  endif()
  set(${out} "${contact}" PARENT_SCOPE)
endfunction()

if(NOT DEFINED CACHE{LZPT_PACKAGE_CONTACT})
  lzpt_default_contact(contact)
  set(LZPT_PACKAGE_CONTACT "${contact}" CACHE STRING
      "Maintainer named in the Debian packages and their changelog: 'Name <address>'")
  unset(contact)
endif()
if(NOT WIN32 AND NOT LZPT_PACKAGE_CONTACT MATCHES "^[^<]+ <[^@>]+@[^>]+>$")
  message(WARNING "No maintainer for the Debian packages ('${LZPT_PACKAGE_CONTACT}'): set LZPT_PACKAGE_CONTACT "
                  "to 'Name <address>', or DEBFULLNAME and DEBEMAIL before configuring.")
endif()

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

function(lzpt_install_and_package)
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

  if(WIN32)
    foreach(doc IN ITEMS README.md LICENSE)
      string(REGEX REPLACE "\\.md$" "" name ${doc})
      set(text ${PROJECT_BINARY_DIR}/packaging/${name}.txt)
      lzpt_windows_text(${PROJECT_SOURCE_DIR}/${doc} ${text} OFF)
      list(APPEND generated ${text})
      list(APPEND installed ${name}.txt)
    endforeach()
    install(FILES ${PROJECT_BINARY_DIR}/packaging/README.txt DESTINATION . COMPONENT tools)
    install(FILES ${PROJECT_BINARY_DIR}/packaging/LICENSE.txt DESTINATION . COMPONENT license)
  else()
    install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT tools)
    install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT license)
    list(APPEND installed ${CMAKE_INSTALL_DOCDIR}/README.md ${CMAKE_INSTALL_DOCDIR}/LICENSE)
  endif()

  lzpt_install_library(installed)

  # Debian packages: the package of each component, whose /usr/share/doc/<package>
  # holds the copyright file and the changelog.
  set(deb_components tools)
  set(deb_package_tools unlzpt)
  if(TARGET lzpt_shared)
    list(APPEND deb_components runtime)
    set(deb_package_runtime liblzpt${PROJECT_VERSION_MAJOR})
  endif()
  list(APPEND deb_components dev)
  set(deb_package_dev liblzpt-dev)
  if(NOT WIN32)
    set(changelog ${PROJECT_BINARY_DIR}/packaging/changelog)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in ${changelog} @ONLY)
    lzpt_gzip(${changelog} compressed)
    list(APPEND generated ${compressed})
    foreach(component IN LISTS deb_components)
      install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/copyright ${compressed}
              DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${deb_package_${component}}
              COMPONENT ${component}_deb EXCLUDE_FROM_ALL)
    endforeach()
  endif()
  add_custom_target(lzpt_packaging_files ALL DEPENDS ${generated})

  if(LZPT_BUILD_TESTS)
    # Installs into the build tree and checks what arrived there.
    list(JOIN programs "," program_list)
    list(JOIN installed "," file_list)
    set(objdump "")
    if(WIN32)
      set(objdump ${CMAKE_OBJDUMP})
    endif()
    add_test(NAME install_tree
      COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${PROJECT_BINARY_DIR} -DPREFIX=${PROJECT_BINARY_DIR}/install-check
              -DBINDIR=${CMAKE_INSTALL_BINDIR} -DPROGRAMS=${program_list} -DFILES=${file_list}
              -DSUFFIX=${CMAKE_EXECUTABLE_SUFFIX} -DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}
              -DOBJDUMP=${objdump} -DGROFF=${LZPT_GROFF} -DMAN_SOURCE=${PROJECT_SOURCE_DIR}/man
              -P ${PROJECT_SOURCE_DIR}/cmake/check_install.cmake)

    # The shared library exports lzpt.h's functions and nothing else.
    if(TARGET lzpt_shared)
      if(WIN32)
        set(reader -DOBJDUMP=${CMAKE_OBJDUMP})
      else()
        set(reader -DNM=${CMAKE_NM} -DOBJDUMP=${CMAKE_OBJDUMP} -DSONAME=$<TARGET_SONAME_FILE_NAME:lzpt_shared>)
      endif()
      add_test(NAME library_exports
        COMMAND ${CMAKE_COMMAND} -DLIBRARY=$<TARGET_FILE:lzpt_shared> -DHEADER=${PROJECT_SOURCE_DIR}/include/lzpt.h
                ${reader} -P ${PROJECT_SOURCE_DIR}/cmake/check_exports.cmake)
    endif()

    # The examples build against the installed library and run. Not in a
    # sanitizer build: its library needs the sanitizer's runtime loaded
    # first, which an ordinary consumer does not do.
    if(TARGET lzpt_shared AND TARGET lzpt_static AND TARGET unlzpt AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
      find_program(LZPT_PKG_CONFIG pkg-config)
      mark_as_advanced(LZPT_PKG_CONFIG)
      set(toolchain "")
      if(CMAKE_CROSSCOMPILING)
        set(toolchain -DTOOLCHAIN=${CMAKE_TOOLCHAIN_FILE})
      endif()
      add_test(NAME examples_against_install
        COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${PROJECT_BINARY_DIR} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
                -DWORK=${PROJECT_BINARY_DIR}/consumer-check -DGENERATOR=${CMAKE_GENERATOR}
                -DLIBDIR=${CMAKE_INSTALL_LIBDIR} -DBINDIR=${CMAKE_INSTALL_BINDIR} -DSUFFIX=${CMAKE_EXECUTABLE_SUFFIX}
                -DC_COMPILER=${CMAKE_C_COMPILER} -DCXX_COMPILER=${CMAKE_CXX_COMPILER} ${toolchain}
                -DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR} -DPKG_CONFIG=${LZPT_PKG_CONFIG}
                -P ${PROJECT_SOURCE_DIR}/cmake/check_consumers.cmake)
      set_tests_properties(examples_against_install PROPERTIES TIMEOUT 600)
    endif()
  endif()

  set(CPACK_PACKAGE_NAME unlzpt)
  set(CPACK_PACKAGE_VENDOR "The unlzpt authors")
  set(CPACK_PACKAGE_CONTACT "${LZPT_PACKAGE_CONTACT}")
  set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
  set(CPACK_STRIP_FILES ON)
  if(WIN32)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_SYSTEM_NAME windows-x86_64)
  else()
    set(CPACK_GENERATOR DEB)
    set(CPACK_DEB_COMPONENT_INSTALL ON)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    # The C and C++ runtime libraries the programs link, found by dpkg-shlibdeps.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

    set(CPACK_COMPONENTS_ALL "")
    foreach(component IN LISTS deb_components)
      string(TOUPPER ${component} upper)
      list(APPEND CPACK_COMPONENTS_ALL ${component} ${component}_deb)
      set(CPACK_COMPONENT_${upper}_GROUP ${component})
      set(CPACK_COMPONENT_${upper}_DEB_GROUP ${component})
      set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${deb_package_${component}})
    endforeach()

    set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
    set(CPACK_DEBIAN_TOOLS_PACKAGE_PROVIDES lzpt)
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
    # A shlibs file, so that packages linking liblzpt depend on this one.
    set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
    set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
    # The dynamic linker's cache is updated by a trigger, as Debian does it;
    # CPack's maintainer scripts that call ldconfig are taken out once the
    # packages are made.
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/debian/triggers)
    set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/deb-without-ldconfig-scripts.cmake)
    set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
    if(TARGET lzpt_shared)
      set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${deb_package_runtime} (= ${PROJECT_VERSION})")
    endif()
    set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "library to pack and restore LZPT containers
liblzpt packs data into LZPT containers and restores them: blocks of 65,536
bytes, each compressed on its own, behind a table of contents.
This package holds the shared library.")
    set(CPACK_DEBIAN_DEV_DESCRIPTION "library to pack and restore LZPT containers - development files
liblzpt packs data into LZPT containers and restores them: blocks of 65,536
bytes, each compressed on its own, behind a table of contents.
This package holds the C header lzpt.h, the static library, the CMake package
(find_package(lzpt)) and the pkg-config file (lzpt.pc).")
    # Each package's description starts with its own summary line.
    set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
    set(CPACK_DEBIAN_TOOLS_DESCRIPTION "pack and restore files in LZPT containers
lzpt packs a file into an LZPT container and unlzpt restores it.
A container holds a 16-byte header, a table of contents and independently
compressed blocks of 65,536 bytes, each made of stored and LZ chunks.")
  endif()
  include(CPack)
endfunction()

cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL lzpt_install_and_package)
