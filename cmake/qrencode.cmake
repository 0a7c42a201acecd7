# The QR code library that draws the window's QR codes (display/), as
# QRENCODE_INCLUDE_DIR and QRENCODE_LIBRARY.
#
# Linux: Debian's shared libqrencode. Windows: the folder that
# scripts/windows/build-deps.sh cross-built it into (SLATEVIEW_WIN_DEPS, as
# for the clip codecs): LGPL, so linked through its import library as a DLL
# of its own, copied beside the program, where a user may replace it.

if(WIN32)
  # Plain variables, not find_library's cache: a build folder configured
  # before would keep the static libqrencode.a of an older library folder.
  set(QRENCODE_INCLUDE_DIR "")
  set(QRENCODE_LIBRARY "")
  if(EXISTS ${SLATEVIEW_WIN_DEPS}/include/qrencode.h)
    set(QRENCODE_INCLUDE_DIR ${SLATEVIEW_WIN_DEPS}/include)
  endif()
  foreach(name libqrencode.dll.a qrencode.lib)   # mingw's, MSVC's import library
    if(NOT QRENCODE_LIBRARY AND EXISTS ${SLATEVIEW_WIN_DEPS}/lib/${name})
      set(QRENCODE_LIBRARY ${SLATEVIEW_WIN_DEPS}/lib/${name})
    endif()
  endforeach()
  file(GLOB qrencode_dll ${SLATEVIEW_WIN_DEPS}/bin/*qrencode*.dll)
  list(LENGTH qrencode_dll count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "expected one QR code DLL in ${SLATEVIEW_WIN_DEPS}/bin, found: ${qrencode_dll}")
  endif()
  # Beside the program, where it and the tests under Wine find it.
  file(COPY ${qrencode_dll} DESTINATION ${SLATEVIEW_OUTPUT_DIR})
else()
  find_path(QRENCODE_INCLUDE_DIR qrencode.h)
  find_library(QRENCODE_LIBRARY NAMES qrencode)
endif()
if(NOT QRENCODE_INCLUDE_DIR OR NOT QRENCODE_LIBRARY)
  message(FATAL_ERROR "libqrencode not found (Debian: libqrencode-dev; Windows: scripts/windows/build-deps.sh)")
endif()
