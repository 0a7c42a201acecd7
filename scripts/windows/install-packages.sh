#!/usr/bin/env bash
# Installs what the Windows build and its Wine tests need, and a deb-src
# entry for Debian's archive (the OpenCV, libpng and libjpeg-turbo sources
# come from Debian's source packages). Quick when everything is there.
set -euo pipefail

packages=(cmake make python3 dpkg-dev xz-utils nasm googletest
          g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
          mingw-w64-x86-64-dev libz-mingw-w64-dev
          xvfb openbox wmctrl xdotool)
# Wine's display driver loads the X extensions (xrender, xrandr, ...) that
# are only recommended: install Wine with its recommendations.
wine_packages=(wine64)

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
say() { echo "install-packages: $*" >&2; }

missing=()
missing_wine=()
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
for p in "${packages[@]}"; do installed "$p" || missing+=("$p"); done
for p in "${wine_packages[@]}"; do installed "$p" || missing_wine+=("$p"); done

# A deb-src entry of any form for bookworm counts (one-line .list or deb822).
has_deb_src() {
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] && grep -Eq '^[[:space:]]*deb-src[[:space:]].*bookworm' "$f" && return 0
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk 'BEGIN { RS = ""; IGNORECASE = 1 }
         /(^|\n)Types:[^\n]*deb-src/ && /(^|\n)Suites:[^\n]*bookworm/ { found = 1 }
         END { exit !found }' "$f" && return 0
  done
  return 1
}

need_update=0
if ! has_deb_src; then
  # Mirror the binary entries this machine already uses (same archive, same
  # keys); fall back to Debian's own archive.
  target=/etc/apt/sources.list.d/slateview-deb-src.sources
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed -E 's/^Types:.*$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources | $SUDO tee "$target" >/dev/null
  elif [ -f /etc/apt/sources.list ] && grep -Eq '^[[:space:]]*deb[[:space:]].*bookworm' /etc/apt/sources.list; then
    grep -E '^[[:space:]]*deb[[:space:]].*bookworm' /etc/apt/sources.list |
      sed -E 's/^[[:space:]]*deb[[:space:]]/deb-src /' | $SUDO tee /etc/apt/sources.list.d/slateview-deb-src.list >/dev/null
  else
    printf '%s\n' "Types: deb-src" "URIs: http://deb.debian.org/debian" \
      "Suites: bookworm bookworm-updates" "Components: main" \
      "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg" | $SUDO tee "$target" >/dev/null
  fi
  say "added a deb-src entry for Debian's archive"
  need_update=1
fi
# Source lists present but never fetched (a fresh machine).
if [ $need_update -eq 0 ] && [ -z "$(apt-cache showsrc opencv 2>/dev/null | head -n 1)" ]; then
  need_update=1
fi

if [ ${#missing[@]} -gt 0 ] || [ ${#missing_wine[@]} -gt 0 ] || [ $need_update -eq 1 ]; then
  $SUDO apt-get update -qq
fi
if [ ${#missing[@]} -gt 0 ]; then
  say "installing: ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
if [ ${#missing_wine[@]} -gt 0 ]; then
  say "installing: ${missing_wine[*]}"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing_wine[@]}" >/dev/null
fi
