#!/usr/bin/env bash
# The demo's set-up installs what the demo needs and nothing of the tests,
# the sanitizer and fuzzing steps or the Windows build; and a fresh build
# folder configures without the test packages.
#   demo_setup_test.sh SOURCE_DIR
set -euo pipefail
src="$1"
packages="$(bash "$src/scripts/demo.sh" --print-packages)"
status=0
for needed in build-essential cmake libcli11-dev libspng-dev libtinygltf-dev libegl-dev ffmpeg \
              libdlib-dev libdlib-data python3-skimage; do
  if ! grep -qx "$needed" <<<"$packages"; then
    echo "the demo does not install $needed"
    status=1
  fi
done
for unwanted in clang-14 libclang-rt-14-dev llvm-14 valgrind libgtest-dev libgmock-dev \
                googletest libbenchmark-dev wine64 g++-mingw-w64-x86-64-posix; do
  if grep -qx "$unwanted" <<<"$packages"; then
    echo "the demo installs $unwanted, which it never uses"
    status=1
  fi
done

# The configuration the demo gives a fresh folder, with the test packages
# hidden as on a machine that has only the demo's.
build="$(mktemp -d)"
trap 'rm -rf "$build"' EXIT
if ! cmake -S "$src" -B "$build" -DQX_BUILD_TESTS=OFF -DQX_BUILD_BENCHMARKS=OFF \
     -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
     >"$build/configure.log" 2>&1; then
  cat "$build/configure.log"
  echo "a fresh build folder does not configure without the test packages"
  status=1
fi
exit "$status"
