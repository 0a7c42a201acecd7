# The libraries that write the saved clips (app/clip_*), as the target
# slate_clip_codecs: libjpeg-turbo's TurboJPEG (the AVI's JPEG pictures),
# OpenH264 (the MP4's H.264) and FFmpeg's libavformat with libavcodec and
# libavutil (both files' containers).
#
# Linux: Debian's packages, through pkg-config. Windows: the folder that
# scripts/windows/build-deps.sh cross-built them into (SLATEVIEW_WIN_DEPS,
# the same folder as OpenCV's): TurboJPEG and OpenH264 linked in statically,
# the three FFmpeg libraries (LGPL) as DLLs of their own, copied beside the
# program.

add_library(slate_clip_codecs INTERFACE)

if(WIN32)
  set(SLATEVIEW_WIN_DEPS "" CACHE PATH "folder with the cross-built codec libraries (include/, lib/, bin/)")
  if(NOT SLATEVIEW_WIN_DEPS)
    message(FATAL_ERROR "SLATEVIEW_WIN_DEPS must name the folder of the codec libraries")
  endif()
  set(libs "")
  foreach(name avformat avcodec avutil openh264 turbojpeg)
    find_library(SLATEVIEW_LIB_${name} NAMES lib${name}.dll.a lib${name}.a ${name}
                 PATHS ${SLATEVIEW_WIN_DEPS}/lib NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
    list(APPEND libs ${SLATEVIEW_LIB_${name}})
  endforeach()
  target_include_directories(slate_clip_codecs SYSTEM INTERFACE ${SLATEVIEW_WIN_DEPS}/include)
  target_link_libraries(slate_clip_codecs INTERFACE ${libs})
  file(GLOB dlls ${SLATEVIEW_WIN_DEPS}/bin/avformat-*.dll ${SLATEVIEW_WIN_DEPS}/bin/avcodec-*.dll
       ${SLATEVIEW_WIN_DEPS}/bin/avutil-*.dll)
  list(LENGTH dlls count)
  if(NOT count EQUAL 3)
    message(FATAL_ERROR "expected the three FFmpeg DLLs in ${SLATEVIEW_WIN_DEPS}/bin, found: ${dlls}")
  endif()
  # Beside the program, where it and the tests under Wine find them.
  file(COPY ${dlls} DESTINATION ${SLATEVIEW_OUTPUT_DIR})
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(SLATEVIEW_CODECS REQUIRED IMPORTED_TARGET
                    libturbojpeg openh264 libavformat libavcodec libavutil)
  target_link_libraries(slate_clip_codecs INTERFACE PkgConfig::SLATEVIEW_CODECS)
endif()
