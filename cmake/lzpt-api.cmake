# lzpt_public_functions(HEADER OUT): the names of the functions HEADER
# declares with LZPT_API, the exports of the shared library.
function(lzpt_public_functions header out)
  file(STRINGS ${header} lines REGEX "^LZPT_API ")
  set(names "")
  foreach(line IN LISTS lines)
    if(line MATCHES "(lzpt_[a-z0-9_]+)\\(")
      list(APPEND names ${CMAKE_MATCH_1})
    endif()
  endforeach()
  list(SORT names)
  set(${out} ${names} PARENT_SCOPE)
endfunction()
