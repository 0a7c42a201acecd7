#!/usr/bin/env bash
# Cross-builds the Windows libraries SlateView links against, from Debian's
# own source packages, into a cache folder keyed by their versions:
#   libjpeg-turbo (with its TurboJPEG API), libpng (zlib from
#   libz-mingw-w64-dev), OpenCV (core, imgproc, imgcodecs, videoio, highgui;
#   static), libqrencode (LGPL: shared, a DLL of its own), OpenH264 (static),
#   FFmpeg's libavformat, libavcodec and libavutil (LGPL: shared, three DLLs,
#   with nothing but the mp4 and avi muxers and the file protocol),
#   GoogleTest (from /usr/src/googletest).
# A folder that was built completely is reused; a half-built one is redone.
# The last line printed on stdout is the prefix to hand to CMake.
#
# Environment: SLATEVIEW_WIN_CACHE (default /var/cache/slateview-win),
#              SLATEVIEW_JOBS (default: number of cores).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
toolchain="$repo/cmake/mingw-w64-x86_64.cmake"
cache="${SLATEVIEW_WIN_CACHE:-/var/cache/slateview-win}"
jobs="${SLATEVIEW_JOBS:-$(nproc)}"
sysroot=/usr/x86_64-w64-mingw32
# Bump when the build recipe below changes, so old caches are not reused.
recipe=r6

say() { echo "build-deps: $*" >&2; }

# Versions of a source package that apt knows, newest first (dpkg's order).
source_versions() {
  local vs=() v i j t
  mapfile -t vs < <(apt-cache showsrc "$1" 2>/dev/null | awk '/^Version:/ {print $2}' | sort -u)
  for ((i = 0; i < ${#vs[@]}; i++)); do
    for ((j = i + 1; j < ${#vs[@]}; j++)); do
      if dpkg --compare-versions "${vs[j]}" gt "${vs[i]}"; then
        t="${vs[i]}"; vs[i]="${vs[j]}"; vs[j]="$t"
      fi
    done
  done
  [ ${#vs[@]} -eq 0 ] || printf '%s\n' "${vs[@]}"
}

strip_epoch() { echo "${1#*:}"; }

zlib_version="$(dpkg-query -W -f='${Version}' libz-mingw-w64-dev)"
gtest_version="$(dpkg-query -W -f='${Version}' googletest)"
gcc_version="$(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix)"

key_of() { # opencv jpeg png qrencode openh264 ffmpeg
  echo "opencv-$(strip_epoch "$1")-jpeg-$(strip_epoch "$2")-png-$(strip_epoch "$3")-qr-$(strip_epoch "$4")-h264-$(strip_epoch "$5")-ffmpeg-$(strip_epoch "$6")-zlib-$(strip_epoch "$zlib_version")-gtest-$gtest_version-gcc-${gcc_version%%+*}-$recipe"
}

mkdir -p "$cache"
exec 9>"$cache/.lock"
flock 9   # one build at a time; a second run waits and then finds it done

mapfile -t opencv_versions < <(source_versions opencv)
mapfile -t jpeg_versions < <(source_versions libjpeg-turbo)
mapfile -t png_versions < <(source_versions libpng1.6)
mapfile -t qr_versions < <(source_versions qrencode)
mapfile -t h264_versions < <(source_versions openh264)
mapfile -t ffmpeg_versions < <(source_versions ffmpeg)

# Warm path: the newest combination that is already complete.
for ov in "${opencv_versions[@]}"; do
  for jv in "${jpeg_versions[@]}"; do
    for pv in "${png_versions[@]}"; do
      for qv in "${qr_versions[@]}"; do
        for hv in "${h264_versions[@]}"; do
          for fv in "${ffmpeg_versions[@]}"; do
            [ -n "$ov" ] && [ -n "$jv" ] && [ -n "$pv" ] && [ -n "$qv" ] && [ -n "$hv" ] && [ -n "$fv" ] || continue
            prefix="$cache/$(key_of "$ov" "$jv" "$pv" "$qv" "$hv" "$fv")"
            if [ -f "$prefix/.complete" ]; then
              say "using cached $prefix"
              echo "$prefix"
              exit 0
            fi
          done
        done
      done
    done
  done
done
if [ ${#opencv_versions[@]} -eq 0 ] || [ -z "${opencv_versions[0]}" ]; then
  # apt has no source lists here: take the newest complete cache if any.
  found="$(ls -d "$cache"/opencv-*-"$recipe" 2>/dev/null | sort -V | while read -r d; do
    [ -f "$d/.complete" ] && echo "$d"; done | tail -n 1 || true)"
  if [ -n "$found" ]; then
    say "using cached $found (apt has no source lists)"
    echo "$found"
    exit 0
  fi
  say "apt knows no source package 'opencv': add a deb-src entry and run apt-get update"
  exit 1
fi

# Cold path. Fetch each source package, newest version first; a mirror that
# lacks the newest upload (a 404) falls back to the next one.
work="$cache/work"
rm -rf "$work"
mkdir -p "$work"
fetch() { # package versions... ; prints "version<TAB>source dir"
  local pkg="$1"; shift
  local v dir
  for v in "$@"; do
    dir="$work/src-$pkg-$(strip_epoch "$v")"
    mkdir -p "$dir"
    if (cd "$dir" && apt-get source -qq "$pkg=$v" >"$dir.log" 2>&1); then
      local unpacked
      unpacked="$(find "$dir" -mindepth 1 -maxdepth 1 -type d | head -n 1)"
      if [ -n "$unpacked" ]; then
        printf '%s\t%s\n' "$v" "$unpacked"
        return 0
      fi
    fi
    # Some mirrors lack a package's Debian patch tarball while holding its
    # upstream one, which apt has already checked against the source index:
    # build from that alone when the package needs no Debian patch to build.
    local orig
    orig="$(ls "$dir"/*.orig.tar.* 2>/dev/null | head -n 1 || true)"
    if [ -n "$orig" ] && [ "${allow_upstream_only:-}" = "$pkg" ]; then
      mkdir -p "$dir/upstream"
      if tar -xf "$orig" -C "$dir/upstream" --strip-components=1 2>>"$dir.log"; then
        say "$pkg=$v: Debian patches not on the mirror; using the checked upstream source"
        printf '%s\t%s\n' "$v" "$dir/upstream"
        return 0
      fi
    fi
    say "could not fetch source $pkg=$v (see $dir.log); trying an older one"
    rm -rf "$dir"
  done
  say "no version of source package $pkg could be fetched"
  return 1
}

IFS=$'\t' read -r jv jpeg_src < <(fetch libjpeg-turbo "${jpeg_versions[@]}")
IFS=$'\t' read -r pv png_src < <(fetch libpng1.6 "${png_versions[@]}")
IFS=$'\t' read -r qv qr_src < <(allow_upstream_only=qrencode fetch qrencode "${qr_versions[@]}")
IFS=$'\t' read -r ov opencv_src < <(fetch opencv "${opencv_versions[@]}")
IFS=$'\t' read -r hv h264_src < <(fetch openh264 "${h264_versions[@]}")
IFS=$'\t' read -r fv ffmpeg_src < <(fetch ffmpeg "${ffmpeg_versions[@]}")
[ -n "${jv:-}" ] && [ -n "${pv:-}" ] && [ -n "${qv:-}" ] && [ -n "${ov:-}" ] && [ -n "${hv:-}" ] &&
  [ -n "${fv:-}" ] || exit 1

prefix="$cache/$(key_of "$ov" "$jv" "$pv" "$qv" "$hv" "$fv")"
if [ -f "$prefix/.complete" ]; then
  say "using cached $prefix"
  rm -rf "$work"
  echo "$prefix"
  exit 0
fi
# The installed CMake files name this folder by its absolute path, so the
# build goes straight into it; .complete marks it usable.
rm -rf "$prefix"
mkdir -p "$prefix"
say "building into $prefix ($jobs jobs)"

cross=(-G "Unix Makefiles" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release
       -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix"
       -DCMAKE_CROSSCOMPILING_EMULATOR=)

step() { # name source-dir cmake-args...
  local name="$1" src="$2"; shift 2
  local b="$work/build-$name" started=$SECONDS
  cd "$work"
  say "$name: configure"
  cmake -S "$src" -B "$b" "${cross[@]}" "$@" >"$work/$name.configure.log" 2>&1 ||
    { tail -n 40 "$work/$name.configure.log" >&2; return 1; }
  say "$name: build"
  cmake --build "$b" -j "$jobs" >"$work/$name.build.log" 2>&1 ||
    { grep -E 'error|Error' "$work/$name.build.log" | head -n 40 >&2; return 1; }
  cmake --install "$b" >"$work/$name.install.log" 2>&1 ||
    { tail -n 20 "$work/$name.install.log" >&2; return 1; }
  say "$name: done in $((SECONDS - started)) s"
}

# libjpeg-turbo takes relative install folders relative to the working
# folder, not the prefix: give them absolute. Its TurboJPEG API encodes the
# saved clips' pictures.
step jpeg "$jpeg_src" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=ON \
  -DCMAKE_ASM_NASM_COMPILER=nasm -DCMAKE_INSTALL_LIBDIR="$prefix/lib" \
  -DCMAKE_INSTALL_BINDIR="$prefix/bin" -DCMAKE_INSTALL_INCLUDEDIR="$prefix/include" \
  -DCMAKE_INSTALL_DOCDIR="$prefix/share/doc/libjpeg-turbo" -DCMAKE_INSTALL_MANDIR="$prefix/share/man"

step png "$png_src" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
  -DZLIB_LIBRARY="$sysroot/lib/libz.a" -DZLIB_INCLUDE_DIR="$sysroot/include" \
  -DCMAKE_INSTALL_LIBDIR=lib -DSKIP_INSTALL_EXECUTABLES=ON -DSKIP_INSTALL_PROGRAMS=ON

# The QR code library alone: no command-line tool, so no libpng for it.
# LGPL, so a DLL of its own (the toolchain links the compiler's runtime and
# winpthread into it); its install puts the DLL in lib/, FFmpeg's go to bin/:
# moved there, where the build looks for the DLLs to put beside the program.
step qrencode "$qr_src" -DBUILD_SHARED_LIBS=ON -DWITH_TOOLS=NO -DWITH_TESTS=NO \
  -DCMAKE_INSTALL_LIBDIR=lib
mkdir -p "$prefix/bin"
mv "$prefix"/lib/libqrencode*.dll "$prefix/bin/"

png_lib="$(ls "$prefix"/lib/libpng16*.a | grep -v '\.dll\.a$' | head -n 1)"

# Only what SlateView uses; no downloads (the source has no 3rdparty folder,
# so every codec comes from the libraries built above). No parallel
# framework: OpenCV offers MinGW none without TBB or OpenMP, and SlateView's
# per-picture work is small.
step opencv "$opencv_src" \
  -DBUILD_LIST=core,imgproc,imgcodecs,videoio,highgui -DBUILD_SHARED_LIBS=OFF \
  -DOPENCV_DOWNLOAD_TRIES_LIST= -DOPENCV_FORCE_3RDPARTY_BUILD=OFF \
  -DBUILD_TESTS=OFF -DBUILD_PERF_TESTS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOCS=OFF \
  -DBUILD_opencv_apps=OFF -DBUILD_JAVA=OFF -DBUILD_opencv_python2=OFF -DBUILD_opencv_python3=OFF \
  -DENABLE_PRECOMPILED_HEADERS=OFF -DBUILD_INFO_SKIP_TIMESTAMP=ON -DOPENCV_GENERATE_PKGCONFIG=OFF \
  -DBUILD_ZLIB=OFF -DBUILD_PNG=OFF -DBUILD_JPEG=OFF -DBUILD_TIFF=OFF -DBUILD_WEBP=OFF \
  -DBUILD_OPENJPEG=OFF -DBUILD_JASPER=OFF -DBUILD_OPENEXR=OFF -DBUILD_PROTOBUF=OFF -DBUILD_ITT=OFF \
  -DWITH_JPEG=ON -DWITH_PNG=ON -DWITH_WIN32UI=ON \
  -DWITH_TIFF=OFF -DWITH_WEBP=OFF -DWITH_OPENJPEG=OFF -DWITH_JASPER=OFF -DWITH_OPENEXR=OFF \
  -DWITH_IMGCODEC_HDR=OFF -DWITH_IMGCODEC_SUNRASTER=OFF -DWITH_IMGCODEC_PXM=OFF -DWITH_IMGCODEC_PFM=OFF \
  -DWITH_GDAL=OFF -DWITH_GDCM=OFF -DWITH_QT=OFF -DWITH_GTK=OFF -DWITH_OPENGL=OFF -DWITH_VTK=OFF \
  -DWITH_IPP=OFF -DWITH_ITT=OFF -DWITH_OPENCL=OFF -DWITH_OPENCLAMDFFT=OFF -DWITH_OPENCLAMDBLAS=OFF \
  -DWITH_DIRECTX=OFF -DWITH_VA=OFF -DWITH_VA_INTEL=OFF -DWITH_CUDA=OFF -DWITH_TBB=OFF \
  -DWITH_OPENMP=OFF -DWITH_PTHREADS_PF=OFF -DWITH_EIGEN=OFF -DWITH_LAPACK=OFF -DWITH_PROTOBUF=OFF \
  -DWITH_QUIRC=OFF -DWITH_ADE=OFF -DWITH_FFMPEG=OFF -DWITH_GSTREAMER=OFF -DWITH_DSHOW=OFF \
  -DWITH_MSMF=OFF -DWITH_1394=OFF -DWITH_OBSENSOR=OFF -DWITH_CAROTENE=OFF -DWITH_OPENVX=OFF \
  -DWITH_ONNX=OFF -DWITH_HALIDE=OFF -DWITH_VULKAN=OFF -DWITH_LIBREALSENSE=OFF \
  -DJPEG_LIBRARY="$prefix/lib/libjpeg.a" -DJPEG_INCLUDE_DIR="$prefix/include" \
  -DPNG_LIBRARY="$png_lib" -DPNG_PNG_INCLUDE_DIR="$prefix/include" \
  -DZLIB_LIBRARY="$sysroot/lib/libz.a" -DZLIB_INCLUDE_DIR="$sysroot/include"

# OpenH264 (BSD) for the saved clips' MP4, linked in statically. Its own
# makefile builds in the source folder, which is this run's copy.
make_step() { # name source-dir make-args...
  local name="$1" src="$2"; shift 2
  local started=$SECONDS
  say "$name: build"
  make -C "$src" -j "$jobs" "$@" >"$work/$name.build.log" 2>&1 ||
    { grep -E 'error|Error' "$work/$name.build.log" | head -n 40 >&2; return 1; }
  say "$name: done in $((SECONDS - started)) s"
}
make_step openh264 "$h264_src" OS=mingw_nt ARCH=x86_64 CC=x86_64-w64-mingw32-gcc-posix \
  CXX=x86_64-w64-mingw32-g++-posix AR=x86_64-w64-mingw32-ar USE_STACK_PROTECTOR=No \
  PREFIX="$prefix" install-static

# FFmpeg's libavformat (with libavcodec and libavutil, which it needs) for
# both files' containers: LGPL 2.1 (no GPL or non-free part), shared, so that
# each is a DLL of its own beside the program; nothing but the two muxers
# and the file protocol, no library found by itself on the way. The
# compiler's winpthread (clock_gettime, nanosleep) goes into the DLLs.
ffmpeg_step() {
  local b="$work/build-ffmpeg" started=$SECONDS
  mkdir -p "$b"
  say "ffmpeg: configure"
  (cd "$b" && "$ffmpeg_src/configure" --prefix="$prefix" --enable-cross-compile --arch=x86_64 \
     --target-os=mingw32 --cross-prefix=x86_64-w64-mingw32- --cc=x86_64-w64-mingw32-gcc-posix \
     --enable-shared --disable-static --disable-programs --disable-doc --disable-debug \
     --disable-everything --disable-autodetect --disable-network --disable-avdevice \
     --disable-swscale --disable-swresample --disable-postproc --disable-avfilter \
     --enable-muxer=mp4,avi --enable-protocol=file --extra-ldflags=-static-libgcc \
     --extra-libs="-Wl,-Bstatic -lwinpthread -Wl,-Bdynamic") >"$work/ffmpeg.configure.log" 2>&1 ||
    { tail -n 40 "$work/ffmpeg.configure.log" >&2; return 1; }
  grep -q '^License: LGPL' "$work/ffmpeg.configure.log" ||
    { say "ffmpeg: not configured as LGPL"; return 1; }
  say "ffmpeg: build"
  make -C "$b" -j "$jobs" >"$work/ffmpeg.build.log" 2>&1 ||
    { grep -E 'error|Error' "$work/ffmpeg.build.log" | head -n 40 >&2; return 1; }
  make -C "$b" install >"$work/ffmpeg.install.log" 2>&1 ||
    { tail -n 20 "$work/ffmpeg.install.log" >&2; return 1; }
  say "ffmpeg: done in $((SECONDS - started)) s"
}
ffmpeg_step

# GoogleTest for the .exe tests, from Debian's source in /usr/src/googletest.
step gtest /usr/src/googletest -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON -Dgtest_disable_pthreads=OFF \
  -DCMAKE_INSTALL_LIBDIR=lib

{
  echo "opencv $ov"; echo "libjpeg-turbo $jv"; echo "libpng1.6 $pv"; echo "qrencode $qv"
  echo "openh264 $hv"; echo "ffmpeg $fv"
  echo "zlib $zlib_version"; echo "googletest $gtest_version"; echo "mingw $gcc_version"
} >"$prefix/VERSIONS"
for f in lib/libjpeg.a "${png_lib#"$prefix/"}" lib/libopencv_core460.a lib/libopencv_imgproc460.a \
         lib/libopencv_imgcodecs460.a lib/libopencv_videoio460.a lib/libopencv_highgui460.a \
         lib/libqrencode.dll.a include/qrencode.h lib/libgtest.a lib/libturbojpeg.a include/turbojpeg.h \
         lib/libopenh264.a include/wels/codec_api.h lib/libavformat.dll.a lib/libavcodec.dll.a \
         lib/libavutil.dll.a include/libavformat/avformat.h \
         lib/cmake/opencv4/OpenCVConfig.cmake lib/cmake/GTest/GTestConfig.cmake; do
  [ -f "$prefix/$f" ] || { say "missing after install: $prefix/$f"; exit 1; }
done
for dll in 'avformat-*.dll' 'avcodec-*.dll' 'avutil-*.dll' 'libqrencode*.dll'; do
  compgen -G "$prefix/bin/$dll" >/dev/null || { say "missing after install: $prefix/bin/$dll"; exit 1; }
done
mkdir -p "$prefix/logs"
cp "$work"/*.log "$prefix/logs/"
touch "$prefix/.complete"
rm -rf "$work"
say "done: $prefix"
echo "$prefix"
