#!/usr/bin/env bash
# Runs the real program with the emulated camera for SECONDS (default 60)
# under Xvfb: live first, then a recording played back at 1/30 with a tablet
# viewer on the stream. Prints the totals line and the CPU time per second.
#   bench/program/soak.sh BUILD_DIR [SECONDS]
set -euo pipefail
build=$(cd "${1:?build dir}" && pwd)
seconds=${2:-60}
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp -a "$build"/slateview "$build"/libVXCLIB.so* "$dir"/

( sleep 5; curl -s "http://127.0.0.1:$port/cmd?c=rec" >/dev/null
  curl -s -m $((seconds - 8)) "http://127.0.0.1:$port/stream" -o /dev/null || true ) &
helper=$!
/usr/bin/time -f "%U %S %e" -o "$dir/time.txt" \
  xvfb-run -a -s "-screen 0 1920x1080x24" "$dir/slateview" --run-seconds "$seconds" --port "$port" \
  >"$dir/console.txt" 2>&1
wait "$helper" || true
grep -E "recorded:|TQ-3 total:" "$dir/console.txt" | sed 's/^.\{25\}//'
read -r user sys elapsed <"$dir/time.txt"
python3 -c "u,s,e=$user,$sys,$elapsed; print(f'cpu {u+s:.1f} s over {e:.1f} s: {(u+s)/e:.2f} s of CPU per second')"
