# Installs a build tree into PREFIX and checks what arrived: every file of
# FILES (paths relative to PREFIX), each program in BINDIR, runnable from there
# (through EMULATOR when cross-compiling), its manual page in MAN_SOURCE
# rendering without warnings (when GROFF is given), and on Windows (OBJDUMP
# given) no DLL imports beyond the system's own.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()

set(system_dlls advapi32.dll bcrypt.dll kernel32.dll msvcrt.dll ntdll.dll shell32.dll user32.dll ws2_32.dll)

string(REPLACE "," ";" files "${FILES}")
foreach(file IN LISTS files)
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "not installed: ${PREFIX}/${file}")
  endif()
endforeach()

string(REPLACE "," ";" programs "${PROGRAMS}")
if(NOT programs)
  message(FATAL_ERROR "no programs to check")
endif()
foreach(program IN LISTS programs)
  set(binary ${PREFIX}/${BINDIR}/${program}${SUFFIX})
  set(page ${MAN_SOURCE}/${program}.1)
  if(NOT EXISTS ${binary})
    message(FATAL_ERROR "not installed: ${binary}")
  endif()

  # Given a bad command line, every program prints its usage and fails. (With
  # no arguments at all, lzpt packs standard input when it is not a terminal.)
  execute_process(COMMAND ${EMULATOR} ${binary} --no-such-option RESULT_VARIABLE status OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  if(NOT status EQUAL 1 OR NOT err MATCHES "[Uu]sage")
    message(FATAL_ERROR "${binary} --no-such-option: status ${status}, stdout '${out}', stderr '${err}'")
  endif()

  if(OBJDUMP)
    execute_process(COMMAND ${OBJDUMP} -p ${binary} RESULT_VARIABLE status OUTPUT_VARIABLE headers)
    string(REGEX MATCHALL "DLL Name: [^\r\n]+" imports "${headers}")
    if(NOT status EQUAL 0 OR NOT imports)
      message(FATAL_ERROR "cannot read the imports of ${binary}")
    endif()
    foreach(import IN LISTS imports)
      string(REPLACE "DLL Name: " "" dll "${import}")
      string(TOLOWER "${dll}" dll)
      if(NOT dll IN_LIST system_dlls)
        message(FATAL_ERROR "${binary} imports ${dll}, which Windows does not ship")
      endif()
    endforeach()
  endif()

  if(GROFF)
    execute_process(COMMAND ${GROFF} -man -Tutf8 -ww -z ${page} RESULT_VARIABLE status ERROR_VARIABLE warnings)
    if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
      message(FATAL_ERROR "${page} does not render cleanly:\n${warnings}")
    endif()
  endif()
  message(STATUS "installed: ${binary}")
endforeach()
