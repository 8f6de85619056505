# Runs the crash probe through the emulator: the crash must end in a failing
# status, with no crash debugger in between (whose dump may come with status 0).
execute_process(COMMAND ${EMULATOR} ${PROBE} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(status EQUAL 0)
  message(FATAL_ERROR "a crashing program ended with status 0:\n${out}${err}")
endif()
if("${out}${err}" MATCHES "Register dump")
  message(FATAL_ERROR "a crash debugger ran (status ${status}):\n${out}${err}")
endif()
message(STATUS "crash ended with status ${status}")
