#!/usr/bin/env bash
# Builds and runs every test: the sanitizer build (address + undefined), the
# thread-sanitizer build of the camera side, and the Windows build under Wine.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh test
jobs=$(nproc)
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp"

# The page test's driver (playwright-core, which uses Debian's chromium).
browser=tests/web/browser
if [ ! -f "$browser/node_modules/.package-lock.json" ] ||
   [ "$browser/package-lock.json" -nt "$browser/node_modules/.package-lock.json" ]; then
  (cd "$browser" && npm ci --no-audit --no-fund --loglevel=error)
fi

cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DSLATEVIEW_SANITIZE=address,undefined >/dev/null
cmake --build build/asan -j"$jobs"
ctest --test-dir build/asan --output-on-failure -j"$jobs" --timeout 600

# The camera side again under ThreadSanitizer, with the callback on several threads.
cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=Debug -DSLATEVIEW_SANITIZE=thread >/dev/null
cmake --build build/tsan -j"$jobs" --target camera_unit_tests camera_live_tests
ctest --test-dir build/tsan -L tsan --output-on-failure -j"$jobs" --timeout 600

# The Windows build (OpenCV cross-built once into a cache) under Wine.
SLATEVIEW_WIN_BUILD="$PWD/build/win" scripts/test-windows.sh
