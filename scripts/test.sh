#!/usr/bin/env bash
# Builds everything into build/ and runs the test suite. Installs the Debian
# packages that the build and the tests need first, when any is missing. At
# the end it lists the tests that were skipped, each with its reason.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/install_deps.sh build tests renderer tracking host gstreamer python examples obs
# QX_JOBS: how many compile and test jobs (default: one per processor).
jobs=${QX_JOBS:-$(nproc 2>/dev/null || echo 2)}
# CI sets QX_WERROR=ON: a warning fails its build.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQX_BUILD_TESTS=ON -DQX_BUILD_BENCHMARKS=ON \
  -DQX_BUILD_GSTREAMER=ON -DQX_BUILD_PYTHON=ON -DQX_BUILD_OBS=ON -DQX_WERROR="${QX_WERROR:-OFF}" \
  -DQX_SHARED_CORPUS_DIR="$(bash scripts/shared_corpus_dir.sh)"
cmake --build build -j"$jobs"
results="$root/build/Testing/ctest_results.xml"
status=0
ctest --test-dir build --output-on-failure -j"$jobs" --timeout 600 --output-junit "$results" ||
  status=$?
python3 scripts/skipped_tests.py "$results" || true
exit "$status"
