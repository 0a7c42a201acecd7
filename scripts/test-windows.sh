#!/usr/bin/env bash
# Builds the Windows programs and their tests (scripts/build-windows.sh, with
# the cached OpenCV) and runs the tests under Wine through ctest, in a Wine
# prefix made for this run in a temporary folder. Exit code non-zero on any
# failure. Extra arguments go to ctest (e.g. -R windows_program).
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${SLATEVIEW_WIN_BUILD:-$repo/build-win}"
jobs="${SLATEVIEW_JOBS:-$(nproc)}"

SLATEVIEW_WIN_BUILD="$build" "$repo/scripts/build-windows.sh" --target windows_tests

prefix="$(mktemp -d /tmp/slateview-wine.XXXXXX)"
export WINEPREFIX="$prefix"
cleanup() {
  /usr/lib/wine/wineserver64 -k >/dev/null 2>&1 || true
  /usr/lib/wine/wineserver64 -w >/dev/null 2>&1 || true
  rm -rf "$prefix"
}
trap cleanup EXIT
# The prefix and its session, made before ctest discovers the tests through
# Wine (the ctest fixture "wine" would start it only after that).
boot_started=$SECONDS
"$repo/scripts/windows/wine-run.sh" "$build/tests/windows/diag_probe.exe" noop
echo "test-windows: Wine prefix $prefix ready in $((SECONDS - boot_started)) s"

started=$SECONDS
status=0
ctest --test-dir "$build" -L windows --output-on-failure -j "$jobs" --timeout 600 "$@" || status=$?
echo "test-windows: tests took $((SECONDS - started)) s"
exit $status
