# Configures tests/subproject, which takes the project in with
# add_subdirectory, and checks what a subproject makes: the library and
# lzpt::lzpt, and nothing else (no programs, tests, benchmark, install rules
# or packages), with the build type left as the including project has it.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/subproject -B ${WORK} -G ${GENERATOR}
                        -DLZPT_SOURCE_DIR=${SOURCE_DIR} -DCMAKE_C_COMPILER=${C_COMPILER}
                        -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "configuring a project that includes this one failed:\n${out}${err}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK} --target help OUTPUT_VARIABLE targets)
foreach(target IN ITEMS app lzpt_static)
  if(NOT targets MATCHES "\\.\\.\\. ${target}\n")
    message(FATAL_ERROR "no target ${target}:\n${targets}")
  endif()
endforeach()
foreach(target IN ITEMS unlzpt lzpt lzpt_tests lzpt_bench make_corpus lzpt_shared install package)
  if(targets MATCHES "\\.\\.\\. ${target}\n")
    message(FATAL_ERROR "a subproject makes the target ${target}:\n${targets}")
  endif()
endforeach()
if(EXISTS ${WORK}/lzpt/CPackConfig.cmake OR EXISTS ${WORK}/CPackConfig.cmake)
  message(FATAL_ERROR "a subproject sets up CPack")
endif()
file(STRINGS ${WORK}/CMakeCache.txt build_type REGEX "^CMAKE_BUILD_TYPE:")
if(NOT build_type STREQUAL "CMAKE_BUILD_TYPE:STRING=")
  message(FATAL_ERROR "a subproject set the build type: ${build_type}")
endif()
message(STATUS "as a subproject: the library alone")
