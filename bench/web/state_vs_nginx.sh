#!/usr/bin/env bash
# "/state" under wrk with "Connection: close": SlateView's server against
# nginx serving the same bytes, on loopback, in the same run, in two cases.
#   alone: the server by itself (bench_web_state_server); both servers and
#          wrk share the same two cores (CORES, default 0,1).
#   live:  the real program live (camera emulator, window under Xvfb) on
#          CORES; first its own "/state", then nginx on the same CORES while
#          the program stays live there. wrk runs on WRK_CORES (default 2-5),
#          apart from the servers: on their cores it would limit both by the
#          client and hide the gap.
#   bench/web/state_vs_nginx.sh BUILD_DIR [SECONDS] [CASES]
# CASES is "alone live" by default. ROUNDS (default 1) repeats each pair of
# runs, slateview then nginx, and prints every ratio and their median: on a
# shared machine one pair says little. BUILD_DIR holds slateview, libVXCLIB.so
# and bench/web/bench_web_state_server (configure with -DSLATEVIEW_BENCH=ON).
# Needs: scripts/install-deps.sh bench
set -euo pipefail
source "$(dirname "$0")/program.sh"
build=$(cd "${1:?usage: $0 BUILD_DIR [SECONDS] [CASES]}" && pwd)
seconds=${2:-5}
cases=${3:-alone live}
rounds=${ROUNDS:-1}
cores=${CORES:-0,1}
wrk_cores=${WRK_CORES:-2-5}
work=$(mktemp -d)
chmod 755 "$work"
pids=()
groups=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for group in "${groups[@]}"; do kill -- "-$group" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT


# nginx on CORES serving the file $1 as /state, on port $nginx_port, its
# master process $nginx_pid.
start_nginx() {
  local port dir
  port=$(free_port)
  dir="$work/nginx-$port"
  mkdir -p "$dir"
  cat > "$dir/nginx.conf" <<CONF
worker_processes 2;
daemon off;
pid $dir/nginx.pid;
error_log $dir/error.log;
events { worker_connections 4096; }
http {
  access_log off;
  keepalive_timeout 0;
  server {
    listen 127.0.0.1:$port;
    location = /state {
      default_type application/json;
      add_header Cache-Control no-store;
      alias $1;
    }
  }
}
CONF
  # Started directly (taskset execs it), so $! is nginx itself and the
  # clean-up stops it.
  taskset -c "$cores" nginx -c "$dir/nginx.conf" > "$dir/console.txt" 2>&1 &
  nginx_pid=$!
  pids+=($!)
  wait_port "$port"
  cmp <(curl -s "http://127.0.0.1:$port/state") "$1"
  nginx_port=$port
}

# CPU seconds used so far by the processes $@ and their children's
# processes (nginx's workers).
cpu_seconds() {
  python3 - "$@" <<'PY'
import os, sys
hz = os.sysconf("SC_CLK_TCK")
pids = set(sys.argv[1:])
for p in os.listdir("/proc"):
    try:
        fields = open("/proc/%s/stat" % p).read().rsplit(")", 1)[1].split()
    except (OSError, IndexError):
        continue
    if fields[1] in sys.argv[1:]:
        pids.add(p)
total = 0
for p in pids:
    try:
        fields = open("/proc/%s/stat" % p).read().rsplit(")", 1)[1].split()
        total += int(fields[11]) + int(fields[12])
    except OSError:
        pass
print(total / hz)
PY
}

# wrk on the cores $1 against port $2 with $3 connections, the server being
# the processes ${@:4}; prints requests/s and the requests per CPU second
# the server used beyond its idle rate ($idle_cpu cores).
run_wrk() {
  local before after
  before=$(cpu_seconds "${@:4}")
  taskset -c "$1" wrk -t4 -c"$3" -d"${seconds}s" -H "Connection: close" \
    "http://127.0.0.1:$2/state" > "$work/wrk.out"
  after=$(cpu_seconds "${@:4}")
  cat "$work/wrk.out" >&2
  python3 - "$(awk '/Requests\/sec/ {print $2}' "$work/wrk.out")" "$before" "$after" "$seconds" "$idle_cpu" <<'PY'
import sys
rps, before, after, seconds, idle = map(float, sys.argv[1:])
busy = max(after - before - idle * seconds, 1e-9)
print("%.0f %.0f" % (rps, rps * seconds / busy))
PY
}

ratio() { python3 -c "print('%.2f' % ($1 / $2))"; }
median() { python3 -c "import statistics, sys; print('%.2f' % statistics.median(map(float, sys.argv[1:])))" "$@"; }

# Pairs of runs on the cores $1 against ports $2 (slateview, process $5)
# and $3 (nginx, process $6); prints one line per connection count,
# labelled $4. The requests per CPU second say what each request costs,
# whatever else the machine runs.
compare() {
  local connections slate nginx_rps round ratios slate_cpu
  slate_cpu=$(cpu_seconds "$5"); sleep 2
  idle_cpu=$(python3 -c "print(($(cpu_seconds "$5") - $slate_cpu) / 2)")
  for connections in 64 256; do
    ratios=()
    for round in $(seq "$rounds"); do
      echo "--- $4: slateview, -c$connections" >&2
      read -r slate slate_per_cpu < <(run_wrk "$1" "$2" "$connections" "$5")
      echo "--- $4: nginx, -c$connections" >&2
      idle_cpu_saved=$idle_cpu; idle_cpu=0
      read -r nginx_rps nginx_per_cpu < <(run_wrk "$1" "$3" "$connections" "$6")
      idle_cpu=$idle_cpu_saved
      ratios+=("$(ratio "$slate" "$nginx_rps")")
      echo "$4, wrk -t4 -c$connections on cores $1: slateview $slate requests/s" \
           "($slate_per_cpu per CPU second), nginx $nginx_rps requests/s ($nginx_per_cpu per CPU" \
           "second), ratio ${ratios[-1]}"
    done
    [ "$rounds" -gt 1 ] && echo "$4, -c$connections: median ratio $(median "${ratios[@]}") of ${ratios[*]}"
  done
  return 0
}

alone() {
  local slate_port
  slate_port=$(free_port)
  taskset -c "$cores" "$build/bench/web/bench_web_state_server" "$slate_port" $((seconds * 6 * rounds + 20)) \
    > "$work/slate.log" &
  slate_pid=$!
  pids+=($!)
  wait_port "$slate_port"
  curl -s "http://127.0.0.1:$slate_port/state" > "$work/state-alone"
  start_nginx "$work/state-alone"
  echo "state document: $(cat "$work/state-alone")"
  compare "$cores" "$slate_port" "$nginx_port" "alone on cores $cores" "$slate_pid" "$nginx_pid"
}

live() {
  local port
  copy_program "$build" "$work"
  port=$(free_port)
  setsid taskset -c "$cores" xvfb-run -a -s "-screen 0 1920x1080x24" "$work/slateview" \
    --port "$port" --run-seconds $((seconds * 6 * rounds + 60)) > "$work/console.txt" 2>&1 &
  groups+=($!)
  wait_port "$port"
  sleep 2  # the live picture settles
  curl -s "http://127.0.0.1:$port/state" > "$work/state-live"
  start_nginx "$work/state-live"
  echo "state document (live): $(cat "$work/state-live")"
  compare "$wrk_cores" "$port" "$nginx_port" "live on cores $cores" \
    "$(pgrep -n -f "$work/slateview")" "$nginx_pid"
}

for c in $cases; do "$c"; done
