#!/usr/bin/env bash
# Builds and runs every test suite: asan (the whole tree with address and
# undefined-behaviour sanitizers), tsan (the camera side under
# ThreadSanitizer, with the callback on several threads) and windows (the
# Windows build under Wine). Every suite runs even when one before it
# failed. The builds' and the tests' own lines go to build/test-logs/; the
# console gets one summary line per suite, the output of the tests that
# failed (or the end of a build that failed), and last one line for all.
# The exit code is non-zero when anything failed.
#   ./test.sh                 every suite
#   ./test.sh asan windows    only these suites
set -uo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh test || exit 1
jobs=$(nproc)
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp"
logs="$PWD/build/test-logs"
mkdir -p "$logs"

suites=("$@")
[ ${#suites[@]} -gt 0 ] || suites=(asan tsan windows)
for suite in "${suites[@]}"; do
  case "$suite" in asan | tsan | windows) ;; *) echo "usage: $0 [asan] [tsan] [windows]" >&2; exit 2 ;; esac
done

passed=0
failed=0

# The page tests' driver (playwright-core, which uses Debian's chromium).
browser=tests/web/browser
if [ ! -f "$browser/node_modules/.package-lock.json" ] ||
   [ "$browser/package-lock.json" -nt "$browser/node_modules/.package-lock.json" ]; then
  (cd "$browser" && npm ci --no-audit --no-fund --loglevel=error) >"$logs/npm.log" 2>&1 ||
    { echo "npm ci failed (browser tests will fail), see $logs/npm.log"; tail -n 20 "$logs/npm.log"; }
fi

# Runs a build command with its lines in the suite's log; on failure says so
# and shows the log's end.
build() {
  local suite=$1 log=$2
  shift 2
  if ! "$@" >>"$log" 2>&1; then
    echo "$suite: the build failed; the end of $log:"
    tail -n 40 "$log"
    return 1
  fi
}

# Reads a ctest log: prints the output of each failed test and the suite's
# summary line, and adds its counts to the totals.
report() {
  local suite=$1 log=$2 started=$3
  local summary total bad
  summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
  if [ -z "$summary" ]; then
    echo "$suite: no test results (see $log); the end of it:"
    tail -n 40 "$log"
    failed=$((failed + 1))
    echo "$suite: 0 passed, 1 failed (no results) in $(( (SECONDS - started) / 60 )) min $(( (SECONDS - started) % 60 )) s"
    return
  fi
  total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$summary")
  bad=$(sed -E 's/.* ([0-9]+) tests? failed.*/\1/' <<<"$summary")
  if [ "$bad" -gt 0 ]; then
    # Each failed test's status line and the output ctest printed after it.
    awk '/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: .*\*\*\*/ { show = 1; print; next }
         /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / || /^ +Start +[0-9]+: / || /^[0-9]+% tests passed/ { show = 0 }
         show { print }' "$log"
    sed -n '/^The following tests FAILED:/,/^Errors while running CTest/p' "$log"
  fi
  passed=$((passed + total - bad))
  failed=$((failed + bad))
  echo "$suite: $((total - bad)) passed, $bad failed in $(( (SECONDS - started) / 60 )) min $(( (SECONDS - started) % 60 )) s (log: $log)"
}

for suite in "${suites[@]}"; do
  started=$SECONDS
  log="$logs/$suite.log"
  : >"$log"
  case "$suite" in
    asan)
      if build asan "$log" cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DSLATEVIEW_SANITIZE=address,undefined &&
         build asan "$log" cmake --build build/asan -j"$jobs"; then
        ctest --test-dir build/asan --output-on-failure -j"$jobs" --timeout 600 >>"$log" 2>&1
        report asan "$log" "$started"
      else
        failed=$((failed + 1))
      fi
      ;;
    tsan)
      if build tsan "$log" cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=Debug -DSLATEVIEW_SANITIZE=thread &&
         build tsan "$log" cmake --build build/tsan -j"$jobs" --target camera_unit_tests camera_live_tests app_timeline_tests; then
        ctest --test-dir build/tsan -L tsan --output-on-failure -j"$jobs" --timeout 600 >>"$log" 2>&1
        report tsan "$log" "$started"
      else
        failed=$((failed + 1))
      fi
      ;;
    windows)
      # Builds (OpenCV cross-built once into a cache) and runs under Wine.
      SLATEVIEW_WIN_BUILD="$PWD/build/win" scripts/test-windows.sh >>"$log" 2>&1
      report windows "$log" "$started"
      ;;
  esac
done

echo "test.sh: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
