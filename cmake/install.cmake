# Install rules and packages. `cmake --install` puts the programs in bin and
# their manual pages in share/man/man1; `cpack` in a build directory makes a
# .deb on Linux and a .zip for Windows. The rules are made once all
# directories are read, so every program defined anywhere is included.
include(GNUInstallDirs)

set(LZPT_PACKAGE_CONTACT "unlzpt maintainers <unlzpt@example.org>" CACHE STRING
    "Maintainer named in the packages")

function(lzpt_install_and_package)
  set(programs "")
  foreach(program IN ITEMS unlzpt lzpt)
    if(TARGET ${program})
      install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
      install(FILES ${PROJECT_SOURCE_DIR}/man/${program}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
      list(APPEND programs ${program})
    endif()
  endforeach()
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

  if(LZPT_BUILD_TESTS)
    # Installs into the build tree and checks what arrived there.
    list(JOIN programs "," program_list)
    find_program(LZPT_GROFF groff)
    mark_as_advanced(LZPT_GROFF)
    set(objdump "")
    if(WIN32)
      set(objdump ${CMAKE_OBJDUMP})
    endif()
    add_test(NAME install_tree
      COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${PROJECT_BINARY_DIR} -DPREFIX=${PROJECT_BINARY_DIR}/install-check
              -DBINDIR=${CMAKE_INSTALL_BINDIR} -DMANDIR=${CMAKE_INSTALL_MANDIR} -DPROGRAMS=${program_list}
              -DSUFFIX=${CMAKE_EXECUTABLE_SUFFIX} -DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}
              -DOBJDUMP=${objdump} -DGROFF=${LZPT_GROFF}
              -P ${PROJECT_SOURCE_DIR}/cmake/check_install.cmake)
  endif()

  set(CPACK_PACKAGE_NAME unlzpt)
  set(CPACK_PACKAGE_VENDOR "unlzpt")
  set(CPACK_PACKAGE_CONTACT "${LZPT_PACKAGE_CONTACT}")
  if(TARGET lzpt)
    set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Pack and restore files in LZPT containers")
    set(description "lzpt packs a file into an LZPT container, unlzpt restores it.")
  else()
    set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
    set(description "unlzpt restores a file from an LZPT container.")
  endif()
  string(APPEND description "\nA container holds a 16-byte header, a table of contents and independently\n"
         "compressed blocks of 65,536 bytes, each made of stored and LZ chunks.")
  set(CPACK_PACKAGE_DESCRIPTION "${description}")
  set(CPACK_STRIP_FILES ON)
  if(WIN32)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_SYSTEM_NAME windows-x86_64)
  else()
    set(CPACK_GENERATOR DEB)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_SECTION utils)
    # The C and C++ runtime libraries the programs link, found by dpkg-shlibdeps.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  endif()
  include(CPack)
endfunction()

cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL lzpt_install_and_package)
