# Layers enforced by the build. Each folder's headers are included as
# "folder/name.h", but no target sees the source root itself: a target sees
# a folder only through ${CMAKE_BINARY_DIR}/layers/<folder>, which holds a
# single entry, <folder>, linked to the source folder. Linking a folder's
# library brings its layer directory along, so a header that includes one of
# a layer its library does not link fails to compile.
#
#   slate_layer(<target> <folder>)
#
# Libraries get the directory PUBLIC (INTERFACE when header-only),
# executables PRIVATE.
function(slate_layer target folder)
  set(layer_dir ${CMAKE_BINARY_DIR}/layers/${folder})
  set(linked "")
  if(IS_SYMLINK "${layer_dir}/${folder}")
    file(READ_SYMLINK "${layer_dir}/${folder}" linked)
  endif()
  if(NOT linked STREQUAL "${CMAKE_SOURCE_DIR}/${folder}")
    file(REMOVE "${layer_dir}/${folder}")
    file(MAKE_DIRECTORY "${layer_dir}")
    file(CREATE_LINK "${CMAKE_SOURCE_DIR}/${folder}" "${layer_dir}/${folder}" RESULT failed SYMBOLIC)
    if(failed AND CMAKE_HOST_WIN32)
      # Symbolic links need extra rights on Windows; a junction does not.
      file(TO_NATIVE_PATH "${layer_dir}/${folder}" link)
      file(TO_NATIVE_PATH "${CMAKE_SOURCE_DIR}/${folder}" source)
      execute_process(COMMAND cmd /c mklink /J "${link}" "${source}"
                      RESULT_VARIABLE failed OUTPUT_QUIET)
    endif()
    if(failed)
      message(FATAL_ERROR "cannot link ${layer_dir}/${folder} to ${CMAKE_SOURCE_DIR}/${folder}: ${failed}")
    endif()
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE "${layer_dir}")
  elseif(type STREQUAL "EXECUTABLE")
    target_include_directories(${target} PRIVATE "${layer_dir}")
  else()
    target_include_directories(${target} PUBLIC "${layer_dir}")
  endif()
endfunction()
