# Cross-build for 64-bit Windows with Debian's mingw-w64 (posix thread model,
# so std::thread and std::mutex work). The compiler's runtime is linked
# statically: the .exe and .dll files need no mingw DLLs beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(SLATEVIEW_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${SLATEVIEW_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${SLATEVIEW_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${SLATEVIEW_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${SLATEVIEW_MINGW_TRIPLET}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${SLATEVIEW_MINGW_TRIPLET}-ranlib CACHE FILEPATH "")

# Libraries built for Windows live in the mingw sysroot, or come as package
# folders named directly (OpenCV_DIR, GTest_DIR: scripts/build-windows.sh
# passes those of its cross-built cache); never the Linux host's.
set(CMAKE_FIND_ROOT_PATH /usr/${SLATEVIEW_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# -static makes the linker take every library from its .a file: the C++
# runtime, libgcc and winpthread get linked in, while the system DLLs still
# come through their import archives. DLLs that export everything (no .def,
# no dllexport) must not re-export the runtime that was linked into them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT
    "-static -static-libgcc -static-libstdc++ -Wl,--exclude-libs=libwinpthread.a:libpthread.a:libstdc++.a:libgcc.a:libgcc_eh.a")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${CMAKE_SHARED_LINKER_FLAGS_INIT}")

# ctest (and test discovery) run the .exe files through Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/windows/wine-run.sh
    CACHE FILEPATH "runs a Windows program here")
