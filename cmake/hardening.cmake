# Hardening of release builds on Linux, as distributions build their packages:
# fortified C library calls, stack protector, read-only relocations bound at
# start-up, position-independent executables. Applies to this project's
# targets only (directory scope); LZPT_HARDENING=OFF leaves it out.
include(CheckPIESupported)

if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  option(LZPT_HARDENING "Harden release builds (_FORTIFY_SOURCE, stack protector, RELRO, PIE)" ${PROJECT_IS_TOP_LEVEL})
else()
  set(LZPT_HARDENING OFF)
endif()

if(LZPT_HARDENING)
  set(release "$<CONFIG:Release>")
  # A level given in the flags (a distribution's own) stands; one the compiler
  # defines by itself is replaced rather than redefined, which would warn.
  if(NOT CMAKE_CXX_FLAGS MATCHES "_FORTIFY_SOURCE")
    add_compile_options($<${release}:-U_FORTIFY_SOURCE> $<${release}:-D_FORTIFY_SOURCE=2>)
  endif()
  add_compile_options($<${release}:-fstack-protector-strong>)
  add_link_options($<${release}:LINKER:-z,relro,-z,now>)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  check_pie_supported(LANGUAGES CXX)
  unset(release)
endif()
