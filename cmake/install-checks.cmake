# Tests of what users of the library get, made over the install rules
# (install.cmake, included before this file) once all directories are read:
# install_tree installs into the build tree and checks what arrived there
# (check_install.cmake), library_exports checks the shared library's exports
# (check_exports.cmake), examples_against_install builds the examples against
# an installed tree (check_consumers.cmake).

function(lzpt_add_install_checks)
  get_property(programs GLOBAL PROPERTY LZPT_INSTALLED_PROGRAMS)
  get_property(installed GLOBAL PROPERTY LZPT_INSTALLED_FILES)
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

  # The shared library exports lzpt.h's functions and nothing else; the
  # static library defines no global name outside lzpt.h and namespace lzpt.
  if(TARGET lzpt_shared)
    set(static "")
    if(TARGET lzpt_static)
      set(static -DSTATIC_LIBRARY=$<TARGET_FILE:lzpt_static> -DSTATIC_NM=${CMAKE_NM} -DSTATIC_OBJDUMP=${CMAKE_OBJDUMP})
    endif()
    if(WIN32)
      set(reader -DOBJDUMP=${CMAKE_OBJDUMP})
    else()
      set(reader -DNM=${CMAKE_NM} -DOBJDUMP=${CMAKE_OBJDUMP} -DSONAME=$<TARGET_SONAME_FILE_NAME:lzpt_shared>)
    endif()
    add_test(NAME library_exports
      COMMAND ${CMAKE_COMMAND} -DLIBRARY=$<TARGET_FILE:lzpt_shared> -DHEADER=${PROJECT_SOURCE_DIR}/include/lzpt.h
              ${reader} ${static} -P ${PROJECT_SOURCE_DIR}/cmake/check_exports.cmake)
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
endfunction()

cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL lzpt_add_install_checks)
