#!/usr/bin/env bash
# Builds the tree into build/ (Release with debug info, as the tests) and
# runs every benchmark, each measured side by side with its baseline.
# Extra arguments go to every benchmark program, e.g.
#   scripts/bench.sh --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/install_deps.sh build tests renderer tracking host gstreamer python obs
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQX_BUILD_TESTS=ON -DQX_BUILD_BENCHMARKS=ON >/dev/null
cmake --build build -j"$(nproc 2>/dev/null || echo 2)"
found=0
for program in build/tests/with_double/bench_entry build/bin/bench_*; do
  [ -x "$program" ] || continue
  found=1
  echo "=== $program"
  "$program" "$@"
done
# The Python binding's harness (benchmarks/python/), when the package is built.
if compgen -G "build/benchmarks/python/_qx_avatar_bench*.so" >/dev/null; then
  found=1
  echo "=== benchmarks/python/bench_binding.py"
  /usr/bin/python3 benchmarks/python/bench_binding.py --build build
fi
# Many videos: qx_avatar.batch against avatar_host processes (benchmarks/batch/).
if [ -x build/bin/avatar_host ] && /usr/bin/python3 -c 'import distributed' 2>/dev/null &&
   command -v ffmpeg >/dev/null; then
  found=1
  echo "=== benchmarks/batch/bench_batch.py"
  /usr/bin/python3 benchmarks/batch/bench_batch.py --build build
fi
[ "$found" -eq 1 ] || { echo "no benchmark was built" >&2; exit 1; }
