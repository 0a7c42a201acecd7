#!/usr/bin/env bash
# Frame age at a tablet viewer against the real program with the camera
# emulator, on loopback, measured on the emulator's capture clock (VXCEMU_CLOCK).
#   bench/web/frame_age.sh BUILD_DIR [SECONDS]
# BUILD_DIR holds slateview, libVXCLIB.so and bench/web/bench_web_frame_age
# (configure with -DSLATEVIEW_BENCH=ON). The program runs from a temporary
# copy under Xvfb.
set -euo pipefail
source "$(dirname "$0")/program.sh"
build=${1:?usage: $0 BUILD_DIR [SECONDS]}
seconds=${2:-10}
work=$(mktemp -d)
copy_program "$build" "$work"
port=$(free_port)
VXCEMU_CLOCK="$work/clock.txt" setsid xvfb-run -a -s "-screen 0 1920x1080x24" "$work/slateview" --port "$port" \
  --run-seconds $((seconds + 15)) > "$work/console.txt" 2>&1 &
pid=$!
trap 'kill -- -$pid 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
wait_port "$port" || true
sleep 1  # let the live picture settle
"$build/bench/web/bench_web_frame_age" "$port" "$work/clock.txt" "$seconds"
