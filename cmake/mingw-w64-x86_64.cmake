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

# Libraries built for Windows live in the mingw sysroot or in prefixes given
# through CMAKE_PREFIX_PATH (the cross-built OpenCV, GoogleTest); never pick
# up the Linux host's libraries or headers.
set(CMAKE_FIND_ROOT_PATH /usr/${SLATEVIEW_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# -static for executables takes winpthread (and everything else that has a
# static archive) from .a files; DLLs get the runtime statically too.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT
    "-static-libgcc -static-libstdc++ -Wl,-Bstatic,--whole-archive -lwinpthread -Wl,--no-whole-archive,-Bdynamic,--exclude-libs=libwinpthread.a:libstdc++.a:libgcc.a:libgcc_eh.a")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${CMAKE_SHARED_LINKER_FLAGS_INIT}")

# Tests run through Wine; see tests/windows.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64 CACHE FILEPATH "")
