#!/usr/bin/env bash
# Runs a Windows program under Debian's wine64: wine-run.sh PROGRAM.exe ARGS...
# The build uses it as the cross-compiling emulator, so ctest runs the .exe
# tests through it.
#
# The build tree is the one that holds PROGRAM, or SLATEVIEW_WINE_BUILD for a
# program copied elsewhere. WINEPREFIX: the caller's when set
# (scripts/test-windows.sh makes one in a temporary folder for each test
# run); otherwise one inside the build tree, made on first use.
set -eu

wine=/usr/lib/wine/wine64
export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko installer prompts while a prefix is made.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"

# The build tree that holds PROGRAM: its top holds VXCLIB.dll, which test
# programs in the folders below need as the program beside it does.
build=""
dir="$(cd "$(dirname "$1")" 2>/dev/null && pwd || true)"
while [ -n "$dir" ] && [ "$dir" != / ] && [ ! -f "$dir/CMakeCache.txt" ]; do dir="$(dirname "$dir")"; done
[ -n "$dir" ] && [ -f "$dir/CMakeCache.txt" ] && build="$dir"
if [ -n "$build" ]; then
  export WINEPATH="Z:${build//\//\\}${WINEPATH:+;$WINEPATH}"
else
  build="${SLATEVIEW_WINE_BUILD:-}"
fi

if [ -z "${WINEPREFIX:-}" ]; then
  if [ -n "$build" ]; then
    WINEPREFIX="$build/wine-prefix"
  else
    WINEPREFIX="${XDG_CACHE_HOME:-$HOME/.cache}/slateview-wine-prefix"
  fi
  export WINEPREFIX
fi

# The first start in a new prefix takes several seconds and must not happen
# in several processes at once. wineboot returns once the prefix is set up;
# the marker says so to later calls (the registry files appear only when the
# server writes them, which a persistent server may put off).
# A crash is reported on the console by Wine's debugger, as without a
# display: no crash dialog waits for someone to close it.
no_crash_dialog='HKCU\Software\Wine\WineDbg'
boot_prefix() {
  if [ ! -f "$WINEPREFIX/.slateview-ready" ]; then
    "$wine" wineboot --init </dev/null >/dev/null 2>&1 9>&- || true
    "$wine" reg add "$no_crash_dialog" /v ShowCrashDialog /t REG_DWORD /d 0 /f </dev/null >/dev/null 2>&1 9>&- || true
    touch "$WINEPREFIX/.slateview-ready"
  fi
}

# Wine starts its server, service processes and desktop process on demand,
# from whichever program needs them first, and they inherit that program's
# output: a caller that reads the output to its end (ctest, test discovery)
# would wait for them. So programs of a build tree run inside a session: a
# detached supervisor starts Xvfb with openbox for the session's display and
# the tree's keeper program, which holds the server, the services and the
# desktop (on that display) up until the session ends (wineserver -k, or
# the keeper's own time limit); then it takes the display down. Every
# program of the session runs on that display, never on the caller's.
keeper=""
[ -n "$build" ] && keeper="$build/tests/windows/wine_keeper.exe"
session_alive() {
  local pid
  pid="$(cat "$WINEPREFIX/.slateview-session.pid" 2>/dev/null)" || return 1
  [ -n "$pid" ] && tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -q slateview-wine-session
}
start_session() {
  local ready="$WINEPREFIX/.slateview-session-ready" display_file="$WINEPREFIX/.slateview-display"
  rm -f "$ready" "$display_file" "$display_file.number"
  # Wine processes of the prefix left from outside a session (the desktop
  # among them, perhaps on no display) would serve the session's programs.
  /usr/lib/wine/wineserver64 -k 2>/dev/null || true
  /usr/lib/wine/wineserver64 -w 2>/dev/null || true
  setsid bash -c '
    wine="$1" keeper="$2" ready="$3" display_file="$4" marker="$5" no_crash_dialog="$6"
    Xvfb -displayfd 5 -screen 0 1920x1080x24 -nolisten tcp 5>"$display_file.number" &
    xvfb=$!
    for _ in $(seq 200); do [ -s "$display_file.number" ] && break; sleep 0.05; done
    export DISPLAY=":$(head -n 1 "$display_file.number")"
    openbox --sm-disable &
    wm=$!
    for _ in $(seq 200); do wmctrl -m >/dev/null 2>&1 && break; sleep 0.05; done
    echo "$DISPLAY" >"$display_file"
    # The prefix is made on this display, so its desktop lives there.
    if [ ! -f "$marker" ]; then
      "$wine" wineboot --init
      "$wine" reg add "$no_crash_dialog" /v ShowCrashDialog /t REG_DWORD /d 0 /f
      touch "$marker"
    fi
    "$wine" "$keeper" "Z:${ready//\//\\}"
    kill "$wm" "$xvfb" 2>/dev/null
    wait
  ' slateview-wine-session "$wine" "$keeper" "$ready" "$display_file" "$WINEPREFIX/.slateview-ready" \
    "$no_crash_dialog" \
    </dev/null >/dev/null 2>&1 9>&- &
  echo $! >"$WINEPREFIX/.slateview-session.pid"
  for _ in $(seq 1200); do
    [ -f "$ready" ] && return 0
    sleep 0.1
  done
  echo "wine-run: the Wine session did not start" >&2
}

mkdir -p "$WINEPREFIX"
if [ -n "$keeper" ] && [ -f "$keeper" ] && [ "$(basename "$1")" != wine_keeper.exe ]; then
  if ! session_alive; then
    (
      flock 9
      session_alive || start_session
    ) 9>"$WINEPREFIX/.slateview-boot.lock"
  fi
  if [ -s "$WINEPREFIX/.slateview-display" ]; then
    DISPLAY="$(cat "$WINEPREFIX/.slateview-display")"
    export DISPLAY
  fi
else
  ( flock 9; boot_prefix ) 9>"$WINEPREFIX/.slateview-boot.lock"
fi

exec "$wine" "$@"
