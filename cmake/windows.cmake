# Windows targets: every executable of the build embeds an application manifest
# that selects the UTF-8 code page, so file names beyond the ANSI code page
# (Cyrillic, Japanese) reach fopen intact. Included from the top-level
# CMakeLists.txt; the manifest is added once all directories are read, so
# executables defined anywhere, at any point, get it.
if(NOT WIN32)
  return()
endif()

enable_language(RC)

function(lzpt_add_manifest_to_executables dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/utf8-code-page.rc)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    lzpt_add_manifest_to_executables(${subdir})
  endforeach()
endfunction()

cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL lzpt_add_manifest_to_executables ${PROJECT_SOURCE_DIR})
