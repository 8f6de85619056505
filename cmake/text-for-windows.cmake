# Writes INPUT to OUTPUT as text a Windows user reads: CR LF line ends, and a
# manual page (MANUAL given) rendered to plain text with GROFF.
#   cmake -DINPUT=... -DOUTPUT=... [-DMANUAL=ON -DGROFF=groff] -P text-for-windows.cmake
cmake_minimum_required(VERSION 3.25)
if(MANUAL)
  # grotty: -c -b -o -u leave out the escape sequences and overstriking.
  execute_process(COMMAND ${GROFF} -man -Tascii -ww -P-c -P-b -P-o -P-u ${INPUT}
                  RESULT_VARIABLE status OUTPUT_VARIABLE text ERROR_VARIABLE warnings)
  if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
    message(FATAL_ERROR "${INPUT} does not render cleanly:\n${warnings}")
  endif()
else()
  file(READ ${INPUT} text)
endif()
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUTPUT} "${text}")
