#!/usr/bin/env bash
# Installs the Debian packages of one group when any of them is missing.
#   scripts/install-deps.sh run|test|bench
# Quick when everything is there: it only asks dpkg.
set -euo pipefail

# The saved clips: TurboJPEG, OpenH264 and libavformat (app/clip_*); the
# window's painter: Qt's headers (platform/posix/window_backend.cpp).
run_packages=(cmake g++ make pkg-config libopencv-dev qtbase5-dev libqrencode-dev libxcb1-dev xvfb xauth
              libturbojpeg0-dev libopenh264-dev libavformat-dev libavcodec-dev libavutil-dev)
test_packages=(libgtest-dev libgmock-dev openbox wmctrl xdotool x11-utils imagemagick
               lldb iproute2 python3 chromium fonts-noto-cjk zbar-tools
               g++-mingw-w64-x86-64-posix ffmpeg)
# The load tools of bench/web (not needed by any test).
bench_packages=(libbenchmark-dev wrk nginx)

case "${1:-run}" in
  run) wanted=("${run_packages[@]}") ;;
  test) wanted=("${run_packages[@]}" "${test_packages[@]}") ;;
  bench) wanted=("${run_packages[@]}" "${test_packages[@]}" "${bench_packages[@]}") ;;
  *) echo "usage: $0 run|test|bench" >&2; exit 2 ;;
esac

missing=()
# Node.js and npm may come with the machine rather than from Debian; take
# Debian's only when there is none.
if [ "${1:-run}" != run ] && ! command -v npm >/dev/null; then
  wanted+=(nodejs npm)
fi
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
