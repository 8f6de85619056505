# Installs a build tree into WORK/prefix and builds the examples against it,
# as a user of the library would: examples/CMakeLists.txt through
# find_package(lzpt CONFIG), and each example compiled by hand with the flags
# of pkg-config (PKG_CONFIG, when given), and restore alone in a C-only
# project against the static library. Then runs every program built
# (through EMULATOR when cross-compiling): restore must write what the
# installed unlzpt writes, roundtrip must bring a file back intact.
#
# Given: BUILD_DIR SOURCE_DIR WORK GENERATOR LIBDIR BINDIR SUFFIX, the
# compilers C_COMPILER and CXX_COMPILER, and when cross-compiling TOOLCHAIN
# and EMULATOR.
cmake_minimum_required(VERSION 3.25)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "failed (${status}): ${command}\n${out}${err}")
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK})
set(prefix ${WORK}/prefix)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
set(sample ${SOURCE_DIR}/examples/hello.lzpt)
run(${EMULATOR} ${prefix}/${BINDIR}/unlzpt${SUFFIX} ${sample} ${WORK}/expected.txt)

# find_package: the toolchain's search is confined to its own root, so the
# package's directory is named there.
if(TOOLCHAIN)
  set(find -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -Dlzpt_DIR=${prefix}/${LIBDIR}/cmake/lzpt)
else()
  set(find -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER})
endif()
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples -B ${WORK}/cmake -G ${GENERATOR} -DCMAKE_BUILD_TYPE=Release ${find})
run(${CMAKE_COMMAND} --build ${WORK}/cmake)
set(builds cmake)

# A C-only project (no C++ compiler enabled) with the static library: the
# library's link interface must bring the C++ runtime. Not when
# cross-compiling: that runtime would be DLLs the emulator does not find.
if(NOT TOOLCHAIN)
  run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples -B ${WORK}/cmake-c-static -G ${GENERATOR} -DCMAKE_BUILD_TYPE=Release
      -DLZPT_EXAMPLES_C_ONLY=ON -DLZPT_USE_STATIC_LIBS=ON ${find})
  run(${CMAKE_COMMAND} --build ${WORK}/cmake-c-static)
  list(APPEND builds cmake-c-static)
endif()

if(PKG_CONFIG)
  set(ENV{PKG_CONFIG_LIBDIR} ${prefix}/${LIBDIR}/pkgconfig)
  run(${PKG_CONFIG} --cflags --libs lzpt)
  # On Windows the flags declare the functions imported from the DLL.
  if(TOOLCHAIN AND NOT output MATCHES "-DLZPT_SHARED")
    message(FATAL_ERROR "lzpt.pc for Windows does not define LZPT_SHARED: ${output}")
  endif()
  separate_arguments(flags UNIX_COMMAND "${output}")
  set(pc ${WORK}/pkg-config)
  file(MAKE_DIRECTORY ${pc})
  run(${C_COMPILER} -std=c99 -Wall -Wextra -pedantic -Werror ${SOURCE_DIR}/examples/restore.c ${flags}
      -o ${pc}/restore${SUFFIX})
  if(TOOLCHAIN)
    # As the project's own programs: the C++ runtime linked in, not a DLL
    # beside the program (which also takes the static liblzpt, whose
    # functions are then not imported: LZPT_STATIC_DEFINE overrides the
    # LZPT_SHARED of the flags).
    set(static -static -DLZPT_STATIC_DEFINE)
    file(COPY ${prefix}/${BINDIR}/liblzpt.dll DESTINATION ${pc})
  endif()
  run(${CXX_COMPILER} ${static} ${SOURCE_DIR}/examples/roundtrip.cpp ${flags} -o ${pc}/roundtrip${SUFFIX})
  list(APPEND builds pkg-config)
else()
  message(STATUS "pkg-config not found: the examples are built with CMake only")
endif()

foreach(build IN LISTS builds)
  set(dir ${WORK}/${build})
  # CMake builds with the library's directory as run path; a build by hand has none.
  if(build STREQUAL "pkg-config")
    set(ENV{LD_LIBRARY_PATH} ${prefix}/${LIBDIR})
  endif()
  run(${EMULATOR} ${dir}/restore${SUFFIX} ${sample} ${dir}/hello.txt)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/expected.txt ${dir}/hello.txt
                  RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    message(FATAL_ERROR "${build}: restore wrote other bytes than unlzpt")
  endif()
  if(build STREQUAL "cmake-c-static")
    message(STATUS "${build}: restore works")
    continue()
  endif()
  run(${EMULATOR} ${dir}/roundtrip${SUFFIX} ${SOURCE_DIR}/README.md 9)
  if(NOT output MATCHES "restored intact")
    message(FATAL_ERROR "${build}: roundtrip: ${output}")
  endif()
  message(STATUS "${build}: restore and roundtrip work")
endforeach()
