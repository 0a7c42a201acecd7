#!/usr/bin/env bash
# Stream fan-out of the real program with the camera emulator, on loopback:
# 0, 1, 10, 50 and 200 viewers connecting at once, SECONDS each.
#   bench/web/fanout.sh BUILD_DIR [SECONDS]
# BUILD_DIR holds slateview, libVXCLIB.so and bench/web (configure with
# -DSLATEVIEW_BENCH=ON). Per step: the viewers' pictures a second and time
# to the first picture, the program's CPU (percent of one core) and the
# control loop's iterations a second (key polls, counted by a preloaded
# shim).
set -euo pipefail
source "$(dirname "$0")/program.sh"
build=$(cd "${1:?usage: $0 BUILD_DIR [SECONDS]}" && pwd)
seconds=${2:-10}
work=$(mktemp -d)
copy_program "$build" "$work"
port=$(free_port)
steps=(0 1 10 50 200)
setsid xvfb-run -a -s "-screen 0 1920x1080x24" env LD_PRELOAD="$build/bench/web/libbench_web_loop_counter.so" \
  SLATEVIEW_LOOP_COUNT="$work/loops" "$work/slateview" --port "$port" \
  --run-seconds $(( (seconds + 5) * ${#steps[@]} + 20 )) > "$work/console.txt" 2>&1 &
group=$!
trap 'kill -- -$group 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
wait_port "$port" || true
pid=$(pgrep -n -f "$work/slateview")
sleep 2  # the live picture settles

cpu_ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
# CPU ticks of the threads that are not in the list $1 (the viewers' threads).
new_thread_ticks() {
  python3 - "$pid" "$1" <<'PY'
import os, sys
pid, listed = sys.argv[1], set(open(sys.argv[2]).read().split())
total = 0
for t in os.listdir("/proc/%s/task" % pid):
    if t in listed:
        continue
    try:
        fields = open("/proc/%s/task/%s/stat" % (pid, t)).read().rsplit(")", 1)[1].split()
    except OSError:
        continue
    total += int(fields[11]) + int(fields[12])
print(total)
PY
}
hz=$(getconf CLK_TCK)
base=0
for n in "${steps[@]}"; do
  ls /proc/$pid/task > "$work/threads"
  loops0=$(cat "$work/loops"); cpu0=$(cpu_ticks); t0=$(date +%s.%N)
  if [ "$n" -eq 0 ]; then
    sleep "$seconds"
    line="viewers 0"
  else
    # The viewers' threads, sampled while they still run (they end with
    # their viewers): from 2 s in to 1 s before the end.
    ( sleep 2; a=$(new_thread_ticks "$work/threads"); sleep $((seconds - 3)); b=$(new_thread_ticks "$work/threads")
      python3 -c "print('%.2f' % (100.0 * ($b - $a) / $hz / ($seconds - 3) / $n))" > "$work/per_viewer" ) &
    line=$("$build/bench/web/bench_web_fanout_viewers" "$port" "$n" "$seconds")
    wait $!
    line="$line; viewer threads $(cat "$work/per_viewer")% CPU each"
  fi
  loops1=$(cat "$work/loops"); cpu1=$(cpu_ticks); t1=$(date +%s.%N)
  result=$(python3 - "$line" "$loops0" "$loops1" "$cpu0" "$cpu1" "$t0" "$t1" "$hz" "$n" "$base" <<'PY'
import sys
line, l0, l1, c0, c1, t0, t1, hz, n, base = sys.argv[1:]
span = float(t1) - float(t0)
cpu = 100.0 * (int(c1) - int(c0)) / int(hz) / span
per = "" if n == "0" else " (%+.0f%% against none)" % (cpu - float(base))
print("%.2f|%s; program CPU %.0f%%%s; loop %.0f iterations/s" % (
    cpu, line, cpu, per, (int(l1) - int(l0)) / span))
PY
)
  [ "$n" -eq 0 ] && base=${result%%|*}
  echo "${result#*|}"
  sleep 3  # viewers gone
done
