#!/usr/bin/env bash
# Makes the Linux package dist/slateview-linux-x86_64-VERSION.tar.gz: one
# folder slateview-linux-x86_64-VERSION/ with the program, the camera library
# beside it (found through the program's $ORIGIN run path, from any folder)
# and README.txt, which names the Debian packages the program needs at run
# time (those that hold the libraries it links, read from the program).
#   scripts/package-linux.sh [--no-build]
# Builds slateview and VXCLIB first (as ./run.sh does, into build/) unless
# --no-build. SLATEVIEW_BUILD names another build folder, SLATEVIEW_DIST
# another output folder. The last line printed is the archive's path.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${SLATEVIEW_BUILD:-$repo/build}"
dist="${SLATEVIEW_DIST:-$repo/dist}"

if [ "${1:-}" != --no-build ]; then
  "$repo/scripts/install-deps.sh" run
  cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSLATEVIEW_TESTS=OFF >/dev/null
  cmake --build "$build" -j"${SLATEVIEW_JOBS:-$(nproc)}" --target slateview VXCLIB >&2
fi

version="$(sed -n 's/^#define SLATEVIEW_VERSION "\(.*\)"$/\1/p' "$build/app/generated/app/version.h")"
[ -n "$version" ] || { echo "package-linux: no version in $build" >&2; exit 1; }
name="slateview-linux-x86_64-$version"

# Run-time packages: the Debian package of each library the program links,
# but the camera library that comes with it.
packages=()
while read -r soname; do
  case "$soname" in libVXCLIB.so*) continue ;; esac
  path="$(ldd "$build/slateview" | awk -v so="$soname" '$1 == so && $3 ~ /^\// {print $3}')"
  [ -n "$path" ] || { echo "package-linux: $soname not found on this machine" >&2; exit 1; }
  real="$(readlink -f "$path")"
  package="$(dpkg-query -S "$real" 2>/dev/null || dpkg-query -S "$path" 2>/dev/null || true)"
  package="${package%%:*}"
  [ -n "$package" ] || { echo "package-linux: no Debian package holds $path" >&2; exit 1; }
  packages+=("$package")
done < <(readelf -d "$build/slateview" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')

stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
# The install step sets the program's run path to $ORIGIN alone: the build
# tree's own folder must not be where it finds its camera library.
cmake --install "$build" --prefix "$stage/$name" >/dev/null
runpath="$(readelf -d "$stage/$name/slateview" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]$/\1/p')"
if [ "$runpath" != '$ORIGIN' ]; then
  echo "package-linux: the packaged program's run path is '$runpath', not \$ORIGIN" >&2
  exit 1
fi

# The install command, wrapped to the README's width.
printf '%s\n' "${packages[@]}" | sort -u | tr '\n' ' ' | fold -s -w 60 | sed -e 's/ *$//' \
  -e '1s/^/  sudo apt-get install /' -e '2,$s/^/      /' -e '$!s/$/ \\/' >"$stage/packages.txt"
sed -e "s/@VERSION@/$version/g" -e "/^@PACKAGES@\$/{r $stage/packages.txt" -e "d}" \
  "$repo/scripts/package/readme-linux.txt" >"$stage/$name/README.txt"

mkdir -p "$dist"
archive="$dist/$name.tar.gz"
tar -C "$stage" --owner=0 --group=0 --numeric-owner -czf "$archive.part" "$name"
mv "$archive.part" "$archive"
echo "package-linux: $(tar -tzf "$archive" | tr '\n' ' ')" >&2
echo "$archive"
