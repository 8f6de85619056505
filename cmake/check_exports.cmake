# Checks that the shared library LIBRARY exports exactly the functions HEADER
# declares with LZPT_API: read with NM (ELF: nm -D) or OBJDUMP (a DLL's export
# table). On ELF it also checks the SONAME, SONAME.
#
# With STATIC_LIBRARY (STATIC_NM and STATIC_OBJDUMP read it), it checks that
# no global symbol the static library defines can clash with a program's own:
# each is a function of lzpt.h, a name in namespace lzpt (_ZN4lzpt..., or a
# typeinfo, vtable, guard or local static of one), or a definition the
# compiler emits wherever it is used and the linker keeps once (ELF: weak or
# unique; PE: a COMDAT section, LINK_ONCE) of the C++ library (std::) or the
# runtime (a name with two leading underscores), which no program defines:
# std templates' members instantiated out of line, std typeinfo, the DW.ref.*
# pointers of ELF's exception handling and the .refptr.* pointer stubs of
# mingw.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/lzpt-api.cmake)
lzpt_public_functions(${HEADER} expected)
if(NOT expected)
  message(FATAL_ERROR "no LZPT_API functions found in ${HEADER}")
endif()

if(STATIC_LIBRARY)
  execute_process(COMMAND ${STATIC_NM} --format=sysv --defined-only --extern-only ${STATIC_LIBRARY}
                  RESULT_VARIABLE status OUTPUT_VARIABLE table)
  execute_process(COMMAND ${STATIC_OBJDUMP} -h ${STATIC_LIBRARY} RESULT_VARIABLE objdump_status
                  OUTPUT_VARIABLE sections)
  if(NOT status EQUAL 0 OR NOT objdump_status EQUAL 0)
    message(FATAL_ERROR "cannot read the symbols of ${STATIC_LIBRARY}")
  endif()
  # PE: the sections the linker keeps one copy of, by name (two lines a
  # section: the name, then its flags).
  string(REGEX MATCHALL "[^\n]+" section_lines "${sections}")
  set(once_sections "")
  set(section "")
  foreach(line IN LISTS section_lines)
    if(line MATCHES "^ +[0-9]+ ([^ ]+) ")
      set(section ${CMAKE_MATCH_1})
    elseif(line MATCHES "LINK_ONCE" AND section)
      list(APPEND once_sections ${section})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES once_sections)

  string(REGEX MATCHALL "[^\n]+" lines "${table}")
  set(strays "")
  set(count 0)
  foreach(line IN LISTS lines)
    # name|value|class|type|size|line|section
    string(REPLACE "|" ";" fields "${line}")
    list(LENGTH fields field_count)
    if(NOT field_count EQUAL 7)
      continue()
    endif()
    list(GET fields 0 name)
    list(GET fields 2 class)
    list(GET fields 6 section)
    string(STRIP "${name}" name)
    string(STRIP "${class}" class)
    string(STRIP "${section}" section)
    if(NOT class MATCHES "^[A-Za-z]$")
      continue()
    endif()
    math(EXPR count "${count} + 1")
    list(FIND expected "${name}" public)
    if(public GREATER_EQUAL 0)
      continue()
    endif()
    # Namespace lzpt: N[K...]4lzpt after _Z and any special-name prefix
    # (TV, TI, TS, GV, Z for a local entity).
    if(name MATCHES "^_Z[A-Z]*N[KVRO]*4lzpt")
      continue()
    endif()
    list(FIND once_sections "${section}" once)
    if(class MATCHES "^[WVu]$" OR once GREATER_EQUAL 0)
      string(REGEX REPLACE "^(DW\\.ref\\.|\\.refptr\\.)" "" referred "${name}")
      if(referred MATCHES "^_Z[A-Z]*N?[KVRO]*St" OR referred MATCHES "^__")
        continue()
      endif()
    endif()
    list(APPEND strays "${class} ${name}")
  endforeach()
  if(strays)
    list(LENGTH strays stray_count)
    list(JOIN strays "\n  " listed)
    message(FATAL_ERROR "${STATIC_LIBRARY} defines ${stray_count} global symbols outside lzpt.h and namespace "
                        "lzpt:\n  ${listed}")
  endif()
  message(STATUS "${STATIC_LIBRARY}: ${count} global symbols, each in lzpt.h, in namespace lzpt or one of the C++ "
                 "library or the runtime that the linker keeps once")
endif()

if(NM)
  execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY} RESULT_VARIABLE status OUTPUT_VARIABLE table)
  string(REGEX MATCHALL "[^\n]+" lines "${table}")
  set(exported "")
  foreach(line IN LISTS lines)
    if(line MATCHES " ([A-Za-z_][A-Za-z0-9_.@]*)$")
      list(APPEND exported ${CMAKE_MATCH_1})
    endif()
  endforeach()
  execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY} OUTPUT_VARIABLE headers)
  if(NOT headers MATCHES "SONAME +${SONAME}\n")
    message(FATAL_ERROR "${LIBRARY}: no SONAME ${SONAME}")
  endif()
else()
  execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY} RESULT_VARIABLE status OUTPUT_VARIABLE headers)
  # The export table's names, up to the blank line that ends it.
  string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n([^\n]+\n)*" table "${headers}")
  string(REGEX MATCHALL "\\[ *[0-9]+\\] [A-Za-z_][A-Za-z0-9_@]*" entries "${table}")
  set(exported "")
  foreach(entry IN LISTS entries)
    string(REGEX REPLACE "^.* " "" name "${entry}")
    list(APPEND exported ${name})
  endforeach()
endif()
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot read the symbols of ${LIBRARY}")
endif()
list(SORT exported)
list(REMOVE_DUPLICATES exported)
if(NOT exported STREQUAL expected)
  message(FATAL_ERROR "${LIBRARY} exports\n  ${exported}\nbut lzpt.h declares\n  ${expected}")
endif()
list(LENGTH exported count)
message(STATUS "${LIBRARY}: the ${count} functions of lzpt.h, nothing else")
