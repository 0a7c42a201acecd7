#!/usr/bin/env bash
# Builds the Windows x64 SlateView with mingw-w64 into build-win/:
# slateview.exe with VXCLIB.dll beside it, and the tests as .exe files.
#   scripts/build-windows.sh [cmake --build arguments, e.g. --target slateview]
# Without arguments it builds the target windows_tests: the program, the
# camera library and the Windows tests (not the other areas' Linux tests).
# Installs what it needs, then cross-builds OpenCV (with libjpeg-turbo and
# libpng), OpenH264, FFmpeg's libavformat and GoogleTest from Debian's
# sources once per machine into /var/cache/slateview-win
# (SLATEVIEW_WIN_CACHE), keyed by their versions.
# SLATEVIEW_WIN_BUILD names another build folder.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${SLATEVIEW_WIN_BUILD:-$repo/build-win}"
jobs="${SLATEVIEW_JOBS:-$(nproc)}"
started=$SECONDS

"$repo/scripts/windows/install-packages.sh"
prefix="$(SLATEVIEW_JOBS="$jobs" "$repo/scripts/windows/build-deps.sh" | tail -n 1)"
deps_done=$SECONDS

# The toolchain's flags are cached at the first configure: start afresh when
# the toolchain file changed since.
if [ -f "$build/CMakeCache.txt" ] && [ "$repo/cmake/mingw-w64-x86_64.cmake" -nt "$build/CMakeCache.txt" ]; then
  rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
fi
cmake -S "$repo" -B "$build" \
  -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE="${SLATEVIEW_WIN_BUILD_TYPE:-RelWithDebInfo}" \
  -DOpenCV_DIR="$prefix/lib/cmake/opencv4" \
  -DGTest_DIR="$prefix/lib/cmake/GTest" \
  -DSLATEVIEW_WIN_DEPS="$prefix" >/dev/null
[ $# -gt 0 ] || set -- --target windows_tests
cmake --build "$build" -j "$jobs" "$@"

echo "build-windows: $build (libraries $((deps_done - started)) s, SlateView $((SECONDS - deps_done)) s)"
