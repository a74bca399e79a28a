#!/usr/bin/env bash
# Cross-builds the third-party libraries of the Windows build into
# DEPS_DIR/prefix, as static libraries:
#
#   build_deps.sh DEPS_DIR
#
#   JsonCpp      from Debian's source package libjsoncpp (1.9.5, the version
#                of the Linux build), fetched with apt-get source
#   GoogleTest   from the sources that Debian's googletest package installs
#                in /usr/src/googletest
#   libspng      from Debian's source package libspng (avatar_host's PNG
#                frames), over zlib from libz-mingw-w64-dev
#   CLI11        header-only: its headers from libcli11-dev, linked into the
#                prefix (avatar_host's command line)
#   dlib         from Debian's source package dlib (the face tracker of
#                follow = face), the library alone
#   Google Benchmark  from Debian's source package benchmark, only with
#                QX_WINDOWS_BENCHMARKS=ON
#   TinyGLTF     the header of Debian's libtinygltf-dev, with the headers it
#                needs from nlohmann-json3-dev and libstb-dev, copied into
#                prefix/include/tinygltf (the renderer and avatar_host compile
#                them themselves)
#
# Each library is built once; a stamp file in DEPS_DIR marks it done.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
deps="$(mkdir -p "$1" && cd "$1" && pwd)"
prefix="$deps/prefix"
toolchain="$root/cmake/toolchains/mingw-w64-x86_64.cmake"
jobs="${QX_JOBS:-4}"
jsoncpp_version=1.9.5

cross_cmake() {
  local source="$1" build="$2"
  shift 2
  cmake -S "$source" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_CROSSCOMPILING_EMULATOR="" \
    "$@" > "$build.configure.log" || { cat "$build.configure.log" >&2; return 1; }
  cmake --build "$build" -j"$jobs" > "$build.build.log" || { cat "$build.build.log" >&2; return 1; }
  cmake --install "$build" > /dev/null
}

mkdir -p "$deps/build"

if [ ! -e "$deps/jsoncpp.done" ]; then
  echo "== JsonCpp $jsoncpp_version from Debian's source package"
  source_dir=$(bash "$here/fetch_source.sh" "$deps" libjsoncpp)
  case "$(basename "$source_dir")" in
    libjsoncpp-"$jsoncpp_version") ;;
    *) echo "build_deps.sh: expected JsonCpp $jsoncpp_version, got $source_dir" >&2; exit 1 ;;
  esac
  cross_cmake "$source_dir" "$deps/build/jsoncpp" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON -DBUILD_OBJECT_LIBS=OFF \
    -DJSONCPP_WITH_TESTS=OFF -DJSONCPP_WITH_POST_BUILD_UNITTEST=OFF \
    -DJSONCPP_WITH_PKGCONFIG_SUPPORT=ON -DJSONCPP_WITH_CMAKE_PACKAGE=ON
  touch "$deps/jsoncpp.done"
fi

if [ ! -e "$deps/googletest.done" ]; then
  echo "== GoogleTest from /usr/src/googletest"
  [ -f /usr/src/googletest/CMakeLists.txt ] ||
    { echo "build_deps.sh: /usr/src/googletest missing (Debian package googletest)" >&2; exit 1; }
  cross_cmake /usr/src/googletest "$deps/build/googletest" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON -Dgtest_disable_pthreads=OFF
  touch "$deps/googletest.done"
fi

if [ ! -e "$deps/spng.done" ]; then
  echo "== libspng from Debian's source package"
  source_dir=$(bash "$here/fetch_source.sh" "$deps" libspng)
  # Its CMake file configures the static library only beside the shared
  # one; the host links the static one.
  cross_cmake "$source_dir" "$deps/build/spng" \
    -DSPNG_SHARED=ON -DSPNG_STATIC=ON -DBUILD_EXAMPLES=OFF -DENABLE_OPT=OFF
  touch "$deps/spng.done"
fi

if [ ! -e "$deps/dlib.done" ]; then
  echo "== dlib from Debian's source package"
  source_dir=$(bash "$here/fetch_source.sh" "$deps" dlib)
  # The library alone (its CMake project is the source's dlib/ folder), as
  # the face tracker uses it: no GUI, no BLAS or LAPACK, no image file
  # formats (frames come as pixels), no FFT libraries. SOVERSION as Debian's
  # rules give it, which its CMake file wants set.
  cross_cmake "$source_dir/dlib" "$deps/build/dlib" -DSOVERSION=19.1 \
    -DBUILD_SHARED_LIBS=OFF -DDLIB_NO_GUI_SUPPORT=ON -DDLIB_USE_BLAS=OFF -DDLIB_USE_LAPACK=OFF \
    -DDLIB_USE_CUDA=OFF -DDLIB_JPEG_SUPPORT=OFF -DDLIB_PNG_SUPPORT=OFF -DDLIB_GIF_SUPPORT=OFF \
    -DDLIB_WEBP_SUPPORT=OFF -DDLIB_USE_FFTW=OFF -DDLIB_USE_MKL_FFT=OFF -DDLIB_LINK_WITH_SQLITE3=OFF \
    -DDLIB_USE_FFMPEG=OFF
  touch "$deps/dlib.done"
fi

# Only for QX_WINDOWS_BENCHMARKS=ON (scripts/windows/bench_wine.sh): the
# renderer's platform benchmark needs Google Benchmark.
if [ "${QX_WINDOWS_BENCHMARKS:-OFF}" = ON ] && [ ! -e "$deps/benchmark.done" ]; then
  echo "== Google Benchmark from Debian's source package"
  source_dir=$(bash "$here/fetch_source.sh" "$deps" benchmark)
  # Debian's patch takes the version from git, which a source package is
  # not: 0.0.0 makes its CMake file use the project's own version.
  cross_cmake "$source_dir" "$deps/build/benchmark" -DGIT_VERSION=0.0.0 \
    -DBUILD_SHARED_LIBS=OFF -DBENCHMARK_ENABLE_TESTING=OFF -DBENCHMARK_ENABLE_GTEST_TESTS=OFF \
    -DBENCHMARK_ENABLE_WERROR=OFF -DBENCHMARK_ENABLE_INSTALL=ON -DBENCHMARK_INSTALL_DOCS=OFF
  touch "$deps/benchmark.done"
fi

# Header-only libraries: the Debian packages' headers, linked into the prefix
# (never the rest of the build machine's /usr/include).
link_headers() {  # name in /usr/include, Debian package
  if [ ! -e "/usr/include/$1" ]; then
    echo "build_deps.sh: /usr/include/$1 missing (Debian package $2)" >&2
    exit 1
  fi
  mkdir -p "$prefix/include"
  ln -sfn "/usr/include/$1" "$prefix/include/$1"
}
link_headers CLI libcli11-dev

if [ ! -e "$deps/tinygltf.done" ]; then
  echo "== TinyGLTF's headers from Debian's packages"
  for header in /usr/include/tiny_gltf.h /usr/include/nlohmann/json.hpp /usr/include/stb/stb_image.h \
      /usr/include/stb/stb_image_write.h; do
    [ -f "$header" ] || { echo "build_deps.sh: $header missing (libtinygltf-dev, nlohmann-json3-dev, libstb-dev)" >&2; exit 1; }
  done
  mkdir -p "$prefix/include/tinygltf"
  cp /usr/include/tiny_gltf.h /usr/include/stb/stb_image.h /usr/include/stb/stb_image_write.h "$prefix/include/tinygltf/"
  cp -r /usr/include/nlohmann "$prefix/include/tinygltf/"
  touch "$deps/tinygltf.done"
fi
