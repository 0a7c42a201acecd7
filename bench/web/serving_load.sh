#!/usr/bin/env bash
# "/state" and "/cmd" latency of the real program (camera emulator, window
# under Xvfb) while 50 clients download a saved clip over 1.5 Mbit/s links,
# 8 clients request it and never read, and 10 viewers watch the stream.
#   bench/web/serving_load.sh BUILD_DIR [SECONDS]
# BUILD_DIR holds slateview, libVXCLIB.so and bench/web (configure with
# -DSLATEVIEW_BENCH=ON). CORES pins the program (default: not pinned); the
# load tool runs on the other cores then.
set -euo pipefail
source "$(dirname "$0")/program.sh"
build=$(cd "${1:?usage: $0 BUILD_DIR [SECONDS]}" && pwd)
seconds=${2:-30}
work=$(mktemp -d)
copy_program "$build" "$work"
mkdir -p "$work/logs"
clip=clip_20260101_120000.avi
"$build/bench/web/bench_web_serving_load" --write-clip "$work/logs/$clip"
port=$(free_port)
pin=()
load_pin=()
if [ -n "${CORES:-}" ]; then
  pin=(taskset -c "$CORES")
  others=$(python3 -c "
import os
used = set()
for part in '$CORES'.split(','):
    a, _, b = part.partition('-')
    used.update(range(int(a), int(b or a) + 1))
print(','.join(str(c) for c in sorted(os.sched_getaffinity(0)) if c not in used))")
  load_pin=(taskset -c "$others")
fi
setsid "${pin[@]}" xvfb-run -a -s "-screen 0 1920x1080x24" "$work/slateview" --port "$port" \
  --run-seconds $((seconds + 60)) > "$work/console.txt" 2>&1 &
group=$!
trap 'kill -- -$group 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
wait_port "$port" || true
sleep 2  # the live picture settles
echo "program on cores ${CORES:-all}, $(stat -c %s "$work/logs/$clip") byte clip"
"${load_pin[@]}" "$build/bench/web/bench_web_serving_load" "$port" "$clip" "$seconds"
