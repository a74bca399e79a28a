#!/usr/bin/env bash
# Cross-builds the Windows x64 DLLs and the entry library's test suite:
#
#   bash scripts/windows/cross_build.sh [BUILD_DIR]      (default: build-win/)
#
# Needs g++-mingw-w64-x86-64-posix, dpkg-dev, googletest, libz-mingw-w64-dev
# and libcli11-dev (see scripts/windows/packages.txt). JsonCpp, GoogleTest and
# libspng are built first from Debian's sources into BUILD_DIR/_deps. Nothing runs under Wine while
# building: the test programs list their tests when ctest runs them
# (scripts/windows/run_tests.sh). Results:
#
#   BUILD_DIR/bin/qx_avatar_rc_entry.dll          the entry library
#   BUILD_DIR/bin/QX3DAvatar.dll                  the stand-in renderer, non-drawing
#                                                 (QX_WINDOWS_STAND_IN_RENDERER=OFF
#                                                 leaves it out)
#   BUILD_DIR/tests/with_double/                  entry_tests.exe beside the
#                                                 recording QX3DAvatar.dll
#   BUILD_DIR/bin/avatar_host.exe                 the reference host
#   BUILD_DIR/bin/bench_renderer_platform.exe     with QX_WINDOWS_BENCHMARKS=ON:
#                                                 the renderer's frame path CPU
#
# QX_WINDOWS_DRAWING=OFF builds the renderer's non-drawing form.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-$root/build-win}"
mkdir -p "$build"
build="$(cd "$build" && pwd)"
jobs="${QX_JOBS:-4}"

QX_JOBS="$jobs" bash "$here/build_deps.sh" "$build/_deps"

echo "== cross build into $build"
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-w64-x86_64.cmake" \
  -DQX_WINDOWS_DEPS_PREFIX="$build/_deps/prefix" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQX_BUILD_TESTS=ON \
  -DQX_BUILD_BENCHMARKS="${QX_WINDOWS_BENCHMARKS:-OFF}" \
  -DQX_BUILD_HOST=ON \
  -DQX_BUILD_STAND_IN_RENDERER="${QX_WINDOWS_STAND_IN_RENDERER:-ON}" \
  -DQX3D_WITH_GL="${QX_WINDOWS_DRAWING:-ON}" \
  -DQX3D_WITH_INIH=OFF \
  -DQX3D_WITH_TRACKING=ON \
  -DQX_BUILD_TOOLS=OFF \
  -DQX_WERROR="${QX_WERROR:-OFF}" \
  -DQX_SHARED_CORPUS_DIR="$(bash "$root/scripts/shared_corpus_dir.sh")" \
  -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST
cmake --build "$build" -j"$jobs"
