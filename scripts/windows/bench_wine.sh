#!/usr/bin/env bash
# The renderer's CPU per 1280x720 frame, the Windows build under Wine beside
# the Linux build on the same machine, in one run:
#
#   bash scripts/windows/bench_wine.sh [LINUX_BUILD [WINDOWS_BUILD [ROUNDS]]]
#                                       (default: build/, build-win/, 3 rounds)
#
# Needs the Linux build's build/bin/bench_renderer_platform and the Windows
# one's bench_renderer_platform.exe (QX_WINDOWS_BENCHMARKS=ON bash
# scripts/windows/cross_build.sh). The two programs run in turn, ROUNDS times
# each, so that both see the same load on a shared machine; each frame's CPU
# is counted over the whole process, every thread (handles draw in the
# process on both: QX3D_RENDER_PROCESS=inline for Linux). Prints the mean of
# the rounds for the region path and the full-frame path, RGB and RGBA, and
# the Windows build's CPU as a multiple of the Linux build's.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
linux="$(cd "${1:-$root/build}" && pwd)/bin/bench_renderer_platform"
windows="$(cd "${2:-$root/build-win}" && pwd)/bin/bench_renderer_platform.exe"
rounds="${3:-3}"
for program in "$linux" "$windows"; do
  [ -f "$program" ] || { echo "bench_wine.sh: no $program" >&2; exit 1; }
done

source "$here/wine_prefix.sh"

# name,iterations,real_time,cpu_time,time_unit,...: "platform name cpu_ns" lines.
cpu_lines() {  # PLATFORM CSV
  tr -d '\r' <"$2" | awk -F, -v platform="$1" '
    $1 ~ /^"BM_/ && $9 != "true" {
      name = $1; gsub(/"/, "", name); sub(/\/min_time.*/, "", name)
      scale = $5 == "ms" ? 1e6 : $5 == "us" ? 1e3 : $5 == "s" ? 1e9 : 1
      print platform, name, $4 * scale
    }'
}

results="$scratch/results"
: >"$results"
for round in $(seq 1 "$rounds"); do
  echo "== round $round of $rounds"
  QX3D_RENDER_PROCESS=inline "$linux" --benchmark_format=csv >"$scratch/linux.csv" 2>"$scratch/linux.err" ||
    { cat "$scratch/linux.err" >&2; exit 1; }
  cpu_lines linux "$scratch/linux.csv" >>"$results"
  (cd "$(dirname "$windows")" && "$wine" "$windows" --benchmark_format=csv) >"$scratch/windows.csv" \
    2>"$scratch/windows.err" || { cat "$scratch/windows.err" >&2; exit 1; }
  cpu_lines windows "$scratch/windows.csv" >>"$results"
done

echo
printf "%-28s %14s %14s %8s\n" "benchmark (1280x720)" "Linux ms CPU" "Windows ms CPU" "ratio"
sort -k2,2 "$results" | awk '
  { sum[$1 " " $2] += $3; count[$1 " " $2]++; if (!($2 in seen)) { seen[$2] = 1; names[++n] = $2 } }
  END {
    worst = 0
    for (i = 1; i <= n; i++) {
      name = names[i]
      if (count["linux " name] == 0 || count["windows " name] == 0) { printf "%-28s missing\n", name; continue }
      l = sum["linux " name] / count["linux " name]; w = sum["windows " name] / count["windows " name]
      if (l <= 0) { printf "%-28s no Linux time\n", name; continue }
      printf "%-28s %14.3f %14.3f %8.2f\n", name, l / 1e6, w / 1e6, w / l
      if (w / l > worst) worst = w / l
    }
    printf "largest ratio %.2f (goal: at most 1.25)\n", worst
  }'
