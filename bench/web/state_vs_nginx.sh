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

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
wait_port() { for _ in $(seq 200); do curl -s -o /dev/null "http://127.0.0.1:$1/state" && return 0; sleep 0.05; done; return 1; }

# nginx on CORES serving the file $1 as /state, on port $nginx_port.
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
  pids+=($!)
  wait_port "$port"
  cmp <(curl -s "http://127.0.0.1:$port/state") "$1"
  nginx_port=$port
}

# wrk on the cores $1 against port $2 with $3 connections; prints requests/s.
run_wrk() {
  taskset -c "$1" wrk -t4 -c"$3" -d"${seconds}s" -H "Connection: close" \
    "http://127.0.0.1:$2/state" > "$work/wrk.out"
  cat "$work/wrk.out" >&2
  awk '/Requests\/sec/ {print $2}' "$work/wrk.out"
}

ratio() { python3 -c "print('%.2f' % ($1 / $2))"; }
median() { python3 -c "import statistics, sys; print('%.2f' % statistics.median(map(float, sys.argv[1:])))" "$@"; }

# Pairs of runs on the cores $1 against ports $2 (slateview) and $3 (nginx);
# prints one line per connection count, labelled $4.
compare() {
  local connections slate nginx_rps round ratios
  for connections in 64 256; do
    ratios=()
    for round in $(seq "$rounds"); do
      echo "--- $4: slateview, -c$connections" >&2
      slate=$(run_wrk "$1" "$2" "$connections")
      echo "--- $4: nginx, -c$connections" >&2
      nginx_rps=$(run_wrk "$1" "$3" "$connections")
      ratios+=("$(ratio "$slate" "$nginx_rps")")
      echo "$4, wrk -t4 -c$connections on cores $1: slateview $slate requests/s," \
           "nginx $nginx_rps requests/s, ratio ${ratios[-1]}"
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
  pids+=($!)
  wait_port "$slate_port"
  curl -s "http://127.0.0.1:$slate_port/state" > "$work/state-alone"
  start_nginx "$work/state-alone"
  echo "state document: $(cat "$work/state-alone")"
  compare "$cores" "$slate_port" "$nginx_port" "alone on cores $cores"
}

live() {
  local port
  cp "$build/slateview" "$build/libVXCLIB.so" "$work/"
  port=$(free_port)
  setsid taskset -c "$cores" xvfb-run -a -s "-screen 0 1920x1080x24" "$work/slateview" \
    --port "$port" --run-seconds $((seconds * 6 * rounds + 60)) > "$work/console.txt" 2>&1 &
  groups+=($!)
  wait_port "$port"
  sleep 2  # the live picture settles
  curl -s "http://127.0.0.1:$port/state" > "$work/state-live"
  start_nginx "$work/state-live"
  echo "state document (live): $(cat "$work/state-live")"
  compare "$wrk_cores" "$port" "$nginx_port" "live on cores $cores"
}

for c in $cases; do "$c"; done
