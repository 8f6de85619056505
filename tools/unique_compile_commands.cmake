# Writes OUT, the compile database IN with one command a source file: the
# first of those that compile it. A source that two targets build (the
# replay's main(), a source shared by a program and the tests) is then
# checked once by clang-tidy, which runs once per command of a file.
#   cmake -DIN=compile_commands.json -DOUT=unique/compile_commands.json -P unique_compile_commands.cmake
cmake_minimum_required(VERSION 3.25)
file(READ "${IN}" db)
string(JSON count LENGTH "${db}")
set(seen)
set(entries)
if(count GREATER 0)
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    string(JSON source GET "${db}" ${i} file)
    if(NOT source IN_LIST seen)
      list(APPEND seen "${source}")
      string(JSON entry GET "${db}" ${i})
      string(APPEND entries "${sep}${entry}")
      set(sep ",\n")
    endif()
  endforeach()
endif()
file(WRITE "${OUT}" "[\n${entries}\n]\n")
