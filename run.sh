#!/usr/bin/env bash
# Builds SlateView into build/ and runs it; arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh run
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSLATEVIEW_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)" --target slateview VXCLIB
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "no display: running under Xvfb"
  exec xvfb-run -a -s "-screen 0 1920x1080x24" ./build/slateview "$@"
fi
exec ./build/slateview "$@"
