#!/usr/bin/env bash
# "/state" under wrk with "Connection: close": SlateView's server against
# nginx serving the same bytes, on loopback, in the same run. Both servers
# and wrk share the same two cores (CORES, default 0,1).
#   bench/web/state_vs_nginx.sh BUILD_DIR [SECONDS]
# BUILD_DIR holds bench/web/bench_web_state_server (configure with
# -DSLATEVIEW_BENCH=ON). Needs: scripts/install-deps.sh bench
set -euo pipefail
build=${1:?usage: $0 BUILD_DIR [SECONDS]}
seconds=${2:-5}
cores=${CORES:-0,1}
pin() { taskset -c "$cores" "$@"; }
server="$build/bench/web/bench_web_state_server"
work=$(mktemp -d)
chmod 755 "$work"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
wait_port() { for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$1/state" && return 0; sleep 0.05; done; return 1; }

slate_port=$(free_port)
taskset -c "$cores" "$server" "$slate_port" $((seconds * 6 + 20)) > "$work/slate.log" &
pids+=($!)
wait_port "$slate_port"
curl -s "http://127.0.0.1:$slate_port/state" > "$work/state"

nginx_port=$(free_port)
cat > "$work/nginx.conf" <<CONF
worker_processes 2;
daemon off;
pid $work/nginx.pid;
error_log $work/error.log;
events { worker_connections 4096; }
http {
  access_log off;
  keepalive_timeout 0;
  server {
    listen 127.0.0.1:$nginx_port;
    location = /state {
      default_type application/json;
      add_header Cache-Control no-store;
      alias $work/state;
    }
  }
}
CONF
# Started directly (taskset execs it), so $! is nginx itself and the
# clean-up stops it.
taskset -c "$cores" nginx -c "$work/nginx.conf" &
pids+=($!)
wait_port "$nginx_port"
cmp <(curl -s "http://127.0.0.1:$nginx_port/state") "$work/state"

run() {
  pin wrk -t4 -c"$2" -d"${seconds}s" -H "Connection: close" "http://127.0.0.1:$1/state" > "$work/wrk.out"
  cat "$work/wrk.out" >&2
  awk '/Requests\/sec/ {print $2}' "$work/wrk.out"
}
echo "state document: $(cat "$work/state")"
for connections in 64 256; do
  echo "--- slateview, -c$connections" >&2
  slate=$(run "$slate_port" "$connections")
  echo "--- nginx, -c$connections" >&2
  nginx_rps=$(run "$nginx_port" "$connections")
  echo "wrk -t4 -c$connections on cores $cores: slateview $slate requests/s, nginx $nginx_rps requests/s," \
       "ratio $(python3 -c "print('%.2f' % ($slate / $nginx_rps))")"
done
