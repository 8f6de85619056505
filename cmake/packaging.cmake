# Packages, made by `cpack` in a build directory from the install rules
# (install.cmake, included before this file): Debian packages on Linux, a .zip
# for Windows.
#
# One Debian package a component: tools is the package unlzpt (which also
# provides the name lzpt), runtime is liblzpt1, dev is liblzpt-dev. The Debian
# packages' own files (copyright, changelog) sit in a <component>_deb
# component of the same package group, left out of a plain `cmake --install`;
# the license component is left out of them for their copyright file.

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

function(lzpt_package)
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
    add_custom_target(lzpt_deb_files ALL DEPENDS ${compressed})
    foreach(component IN LISTS deb_components)
      install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/copyright ${compressed}
              DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${deb_package_${component}}
              COMPONENT ${component}_deb EXCLUDE_FROM_ALL)
    endforeach()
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
    # A symbols file, so that a package built against liblzpt depends on the
    # version that has the functions it calls: every function lzpt.h exports,
    # each at this version (no earlier one is recorded, so this is the floor).
    if(TARGET lzpt_shared)
      include(${PROJECT_SOURCE_DIR}/cmake/lzpt-api.cmake)
      lzpt_public_functions(${PROJECT_SOURCE_DIR}/include/lzpt.h functions)
      set(symbols "liblzpt.so.${PROJECT_VERSION_MAJOR} ${deb_package_runtime} #MINVER#\n")
      foreach(function IN LISTS functions)
        string(APPEND symbols " ${function}@Base ${PROJECT_VERSION}\n")
      endforeach()
      file(WRITE ${PROJECT_BINARY_DIR}/packaging/symbols "${symbols}")
      list(APPEND CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/packaging/symbols)
    endif()
    # The library and its development files install beside those of other
    # architectures (the multiarch library directory; the rest the same bytes).
    # (CMake 3.27 has CPACK_DEBIAN_<COMPONENT>_PACKAGE_MULTIARCH for it.)
    set(CPACK_LZPT_MULTI_ARCH_SAME ${deb_package_runtime} ${deb_package_dev})
    set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/deb-post-build.cmake)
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

cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL lzpt_package)
