#!/usr/bin/env bash
# Tap to picture in Chromium, paused: from the tap on the tablet page's
# "1 ms ▶" button to the stepped frame on the page's picture (told by the
# emulator's frame stamp), on the page's own clock, at four screen sizes.
#   bench/program/tap_to_picture.sh BUILD_DIR [TAPS]
# BUILD_DIR holds slateview and the camera library beside it; needs the
# test packages (scripts/install-deps.sh test) and the browser driver
# (npm ci in tests/web/browser, as ./test.sh does).
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:?usage: $0 BUILD_DIR [TAPS]}" && pwd)
taps=${2:-10}
exec node "$repo/tests/web/browser/paused_picture_test.js" --program "$build/slateview" \
  --camera-lib "$build/libVXCLIB.so.1" --taps "$taps" --sizes 1280x800,1024x768,800x1280,390x844
