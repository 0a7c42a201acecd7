#!/usr/bin/env bash
# Runs a Windows program under Debian's wine64: wine-run.sh PROGRAM.exe ARGS...
# The build uses it as the cross-compiling emulator, so ctest runs the .exe
# tests through it.
#
# WINEPREFIX: the caller's when set (scripts/test-windows.sh makes one in a
# temporary folder for each test run); otherwise one inside the build tree
# that holds PROGRAM, made on first use.
set -eu

wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64
export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko installer prompts while a prefix is made.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"

if [ -z "${WINEPREFIX:-}" ]; then
  dir="$(cd "$(dirname "$1")" 2>/dev/null && pwd || pwd)"
  while [ "$dir" != / ] && [ ! -f "$dir/CMakeCache.txt" ]; do dir="$(dirname "$dir")"; done
  if [ -f "$dir/CMakeCache.txt" ]; then
    WINEPREFIX="$dir/wine-prefix"
  else
    WINEPREFIX="${XDG_CACHE_HOME:-$HOME/.cache}/slateview-wine-prefix"
  fi
  export WINEPREFIX
fi

# The first start in a new prefix takes several seconds and must not happen
# in several processes at once.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      env -u DISPLAY "$wine" wineboot --init >/dev/null 2>&1 || true
      "$wineserver" -w || true
    fi
  ) 9>"$WINEPREFIX.lock"
fi

exec "$wine" "$@"
