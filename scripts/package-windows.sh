#!/usr/bin/env bash
# Makes the Windows package dist/slateview-win64-VERSION.zip, to be unzipped
# into a folder of its own and run there: slateview.exe, VXCLIB.dll (our
# camera stand-in, which the maker's VXCLIB.dll replaces), the DLLs of the
# LGPL libraries (each a DLL of its own: FFmpeg's three that write the saved
# clips, libqrencode's that draws the QR codes), README.txt and LICENCES.txt
# (the libraries' licences), nothing else.
# Checks first that none of them needs a DLL other than Windows' own,
# VXCLIB.dll and those four, and that each of the four is loaded.
#   scripts/package-windows.sh [--no-build]
# Cross-builds slateview and VXCLIB first (scripts/build-windows.sh) unless
# --no-build. SLATEVIEW_WIN_BUILD names the build folder (default build-win/),
# SLATEVIEW_DIST the output folder (default dist/). The last line printed is
# the package's path.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${SLATEVIEW_WIN_BUILD:-$repo/build-win}"
dist="${SLATEVIEW_DIST:-$repo/dist}"

if [ "${1:-}" != --no-build ]; then
  SLATEVIEW_WIN_BUILD="$build" "$repo/scripts/build-windows.sh" --target slateview VXCLIB >&2
fi

version="$(sed -n 's/^#define SLATEVIEW_VERSION "\(.*\)"$/\1/p' "$build/app/generated/app/version.h" 2>/dev/null || true)"
[ -n "$version" ] || { echo "package-windows: no Windows build with a version in $build" >&2; exit 1; }
name="slateview-win64-$version"

# DLLs that come with every 64-bit Windows 10 and 11 (lower case).
declare -A system_dll
for dll in advapi32 avifil32 bcrypt comctl32 comdlg32 crypt32 dbghelp dwmapi gdi32 imm32 iphlpapi \
           kernel32 msvcrt msvfw32 ntdll ole32 oleaut32 opengl32 psapi secur32 setupapi shcore shell32 \
           shlwapi user32 userenv uxtheme version winmm ws2_32; do
  system_dll[$dll.dll]=1
done
# The only DLLs of our own besides VXCLIB.dll: the LGPL libraries', as the
# build put them beside the program (FFmpeg's names carry the library's
# major version).
library_dlls=()
for pattern in 'avformat-*.dll' 'avcodec-*.dll' 'avutil-*.dll' 'libqrencode*.dll'; do
  found=("$build"/$pattern)
  [ ${#found[@]} -eq 1 ] && [ -f "${found[0]}" ] ||
    { echo "package-windows: no single $pattern in $build" >&2; exit 1; }
  library_dlls+=("$(basename "${found[0]}")")
done
declare -A library_dll loaded
for dll in "${library_dlls[@]}"; do library_dll[$(echo "$dll" | tr '[:upper:]' '[:lower:]')]=1; done
objdump=x86_64-w64-mingw32-objdump
for file in slateview.exe VXCLIB.dll "${library_dlls[@]}"; do
  [ -f "$build/$file" ] || { echo "package-windows: $build/$file is missing" >&2; exit 1; }
  while read -r dll; do
    lower="$(echo "$dll" | tr '[:upper:]' '[:lower:]')"
    if [ "$file" = slateview.exe ] && [ "$lower" = vxclib.dll ]; then continue; fi
    if [ "$file" != VXCLIB.dll ] && [ -n "${library_dll[$lower]:-}" ]; then loaded[$lower]=1; continue; fi
    case "$lower" in api-ms-win-*) continue ;; esac
    if [ -z "${system_dll[$lower]:-}" ]; then
      echo "package-windows: $file needs $dll, which is not part of Windows" >&2
      exit 1
    fi
  done < <("$objdump" -p "$build/$file" | sed -n 's/^[[:space:]]*DLL Name: //p')
done
# A library DLL that nothing loads means its library went into the exe
# instead (a static build of it), which an LGPL library must not.
unloaded=0
for dll in "${library_dlls[@]}"; do
  if [ -z "${loaded[$(echo "$dll" | tr '[:upper:]' '[:lower:]')]:-}" ]; then
    echo "package-windows: nothing loads $dll: is its library linked into slateview.exe?" >&2
    unloaded=1
  fi
done
[ "$unloaded" -eq 0 ] || exit 1

stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
cp -p "$build/slateview.exe" "$build/VXCLIB.dll" "$stage/"
for dll in "${library_dlls[@]}"; do cp -p "$build/$dll" "$stage/"; done
# Windows line ends, so that every editor shows it as meant. The two long
# licences come from Debian's common-licenses (base-files), word for word.
sed -e "s/@VERSION@/$version/g" -e 's/$/\r/' "$repo/scripts/package/readme-windows.txt" >"$stage/README.txt"
{
  sed -e "s/@VERSION@/$version/g" "$repo/scripts/package/licences-windows.txt"
  for licence in LGPL-2.1 Apache-2.0; do
    [ -f "/usr/share/common-licenses/$licence" ] ||
      { echo "package-windows: /usr/share/common-licenses/$licence is missing" >&2; exit 1; }
    printf '\n\n%s\n\n' "------------------------------------------------------------------------------"
    cat "/usr/share/common-licenses/$licence"
  done
} | sed -e 's/$/\r/' >"$stage/LICENCES.txt"

mkdir -p "$dist"
package="$dist/$name.zip"
# The files at the top of the zip: Explorer's "Extract All" makes the folder.
python3 - "$package.part" "$stage" slateview.exe VXCLIB.dll "${library_dlls[@]}" README.txt LICENCES.txt <<'PY'
import os, sys, zipfile
out, stage, names = sys.argv[1], sys.argv[2], sys.argv[3:]
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
    for name in names:
        z.write(os.path.join(stage, name), name)
PY
mv "$package.part" "$package"
echo "package-windows: $package ($(du -k "$package" | cut -f1) kB)" >&2
echo "$package"
