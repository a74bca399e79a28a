#!/usr/bin/env bash
# Runs the cross-built test suite under Wine:
#
#   bash scripts/windows/run_tests.sh [BUILD_DIR]        (default: build-win/)
#
# Wine gets a fresh prefix in a temporary folder, removed afterwards, a
# virtual X display of its own (Xvfb, stopped afterwards) for the renderer's
# OpenGL, the locale C.UTF-8, and prints nothing of its own
# (WINEDEBUG=-all). ctest runs every test program through Wine (the build's
# CMAKE_CROSSCOMPILING_EMULATOR); entry_tests.exe runs in
# BUILD_DIR/tests/with_double, beside the recording QX3DAvatar.dll, and the
# stand-in renderer's drawing suites in BUILD_DIR/bin, beside it.
# Fails when any test fails; every test has a time limit.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$(cd "${1:-$root/build-win}" && pwd)"
jobs="${QX_JOBS:-4}"

source "$here/wine_prefix.sh"

echo "== suites under Wine"
timeout 600 ctest --test-dir "$build" --output-on-failure -j"$jobs" --timeout 120 \
  --no-tests=error
