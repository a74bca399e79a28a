#!/usr/bin/env bash
# Builds the libFuzzer targets (clang 14, AddressSanitizer + UBSan) and runs
# each for a while, from its seeds in fuzz/seeds/<target>/ and the corpus it
# grew on earlier runs (kept in <build>/fuzz-corpus/<target>/).
#
#   scripts/fuzz_long.sh [seconds per target] [build folder] [target ...]
#
# Defaults: 1800 seconds per target, build folder build-fuzz, every target.
# CI (scripts/ci/40-fuzz.sh) runs it with about a minute per target.
# Per target: the reproducers in fuzz/regressions/<target>/ are replayed
# first; then the fuzzing run (leak checks off there: the renderer double
# keeps what it has recorded until the next input, which would make libFuzzer
# scan the heap after every input); then the whole corpus is replayed once
# with leak detection on. A crash, a sanitizer report, a broken invariant, a
# leak or a timeout fails the script; the input is left in
# <build>/fuzz-findings/. A summary with the executions and time per target
# is printed and written to <build>/fuzz-summary.txt.
#
# Reproducible runs (CI): QX_FUZZ_SEED=N gives every target libFuzzer's
# -seed=N and a fresh corpus folder (<build>/fuzz-corpus-seed<N>/<target>/),
# so what a run explores depends only on the commit and the seed inputs;
# QX_FUZZ_RUNS_<target>=M ends that target after M inputs, so that the clock
# (which still bounds the run) does not decide how far it got; the corpus
# is not reloaded from disk (libFuzzer does that by the clock) and address
# space randomisation is off for the run (setarch -R), because the parsers'
# containers ordered by address make coverage differ from run to run. The
# readers' targets then repeat exactly; the entry targets repeat their
# mutations, and only a record's clock time and thread id may still change
# the coverage that a few inputs count. Without
# QX_FUZZ_SEED each run draws a seed of its own, prints it, and grows the
# kept corpus: that is the exploring run, and whatever it finds is copied
# into fuzz/regressions/<target>/ once the fault is mended.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-1800}"
build="${2:-$root/build-fuzz}"
shift $(( $# > 2 ? 2 : $# ))
wanted=("$@")
case "$build" in /*) ;; *) build="$root/$build" ;; esac
corpus_root="$(cd "$root/.." && pwd)/shared/corpus"
fixed_seed="${QX_FUZZ_SEED:-}"
case "$fixed_seed" in ''|*[!0-9]*) [ -z "$fixed_seed" ] || { echo "fuzz: QX_FUZZ_SEED must be a number" >&2; exit 2; } ;; esac

jobs="${QX_JOBS:-$(nproc 2>/dev/null || echo 2)}"
mkdir -p "$build"
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQX_BUILD_FUZZERS=ON -DQX_BUILD_HOST=OFF -DQX_WERROR="${QX_WERROR:-OFF}" > "$build/configure.log"
cmake --build "$build" -j"$jobs" --target qx_fuzzers

export ASAN_OPTIONS=halt_on_error=1:detect_stack_use_after_return=1:check_initialization_order=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

findings="$build/fuzz-findings"
summary="$build/fuzz-summary.txt"
mkdir -p "$findings"
printf '%-16s %12s %9s %10s %8s %6s\n' target executions seconds exec/s corpus cov > "$summary"
failed=0

# The program of a target: beside the renderer double for the entry
# targets, in bin/ for the renderer's readers.
program_of() {
  for candidate in "$build/tests/with_double/$1_fuzzer" "$build/bin/$1_fuzzer"; do
    if [ -x "$candidate" ]; then echo "$candidate"; return 0; fi
  done
  return 1
}

run_target() {
  local target="$1" dict="$2"
  local program
  if ! program="$(program_of "$target")"; then
    echo "fuzz: $target not built (its library is missing or switched off); skipped"
    return 0
  fi
  local corpus="$build/fuzz-corpus/$target" log="$build/fuzz-$target.log"
  local seed="$fixed_seed" runs_var="QX_FUZZ_RUNS_$target"
  local runs_limit="${!runs_var:-}"
  local extra=()
  if [ -n "$fixed_seed" ]; then
    corpus="$build/fuzz-corpus-seed$fixed_seed/$target"
    rm -rf "$corpus"
  else
    seed=$(( (RANDOM << 15 | RANDOM) + 1 ))
  fi
  mkdir -p "$corpus"
  case "$target" in
    runtime_param)
      if [ -d "$corpus_root/JSONTestSuite/test_parsing" ]; then
        extra+=("$corpus_root/JSONTestSuite/test_parsing")
      fi ;;
    gltf_loader)
      if [ -d "$corpus_root/gltf" ]; then
        local samples="$build/fuzz-gltf-samples"
        mkdir -p "$samples"
        find "$corpus_root/gltf" -type f \( -name '*.gltf' -o -name '*.glb' \) -size -64k \
          -exec cp -f {} "$samples/" \;
        extra+=("$samples")
      fi ;;
  esac
  local options=(-timeout=10 -rss_limit_mb=2048 "-artifact_prefix=$findings/$target-")
  if [ -n "$dict" ]; then options+=("-dict=$root/fuzz/dicts/$dict"); fi

  local regressions="$root/fuzz/regressions/$target"
  if [ -d "$regressions" ] && [ -n "$(ls -A "$regressions")" ]; then
    echo "fuzz: $target: replaying $(ls "$regressions" | wc -l) regression input(s)"
    if ! "$program" "${options[@]}" "$regressions"/* < /dev/null > "$log.regressions" 2>&1; then
      echo "fuzz: $target: a regression input fails again:"; tail -n 40 "$log.regressions"
      failed=1
      return 0
    fi
  fi

  local bounds=(-seed="$seed" -max_total_time="$seconds") launcher=()
  if [ -n "$runs_limit" ]; then bounds+=(-runs="$runs_limit"); fi
  if [ -n "$fixed_seed" ]; then
    bounds+=(-reload=0)
    if setarch -R true 2> /dev/null; then launcher=(setarch -R); fi
  fi
  echo "fuzz: $target for $seconds s${runs_limit:+ or $runs_limit inputs}, seed $seed"
  local status=0
  timeout --kill-after=30 $((seconds + 120)) "${launcher[@]}" "$program" "${options[@]}" -detect_leaks=0 \
    "${bounds[@]}" -print_final_stats=1 \
    "$corpus" "$root/fuzz/seeds/$target" "${extra[@]}" < /dev/null > "$log" 2>&1 || status=$?
  local runs elapsed cov size
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  elapsed=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -n 1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2)
  size=$(ls "$corpus" | wc -l)
  if [ -n "$runs_limit" ] && [ "$status" -eq 0 ] && [ "${runs:-0}" -lt "$runs_limit" ]; then
    echo "fuzz: $target: the time bound ended the run after ${runs:-0} of $runs_limit inputs" \
         "(a slower machine than planned: a repeat may explore less)"
  fi
  if [ "$status" -ne 0 ]; then
    echo "fuzz: $target FAILED (exit $status, seed $seed):"; grep -v '^#' "$log" | tail -n 60
    echo "fuzz: $target: the input is in $findings; once the fault is mended, copy it into" \
         "fuzz/regressions/$target/"
    failed=1
  else
    echo "fuzz: $target: leak check over the corpus"
    if ! "$program" "${options[@]}" -detect_leaks=1 -runs=0 "$corpus" < /dev/null > "$log.leaks" 2>&1; then
      echo "fuzz: $target: leak check FAILED:"; grep -v '^#' "$log.leaks" | tail -n 60
      failed=1
    fi
  fi
  runs=${runs:-0}; elapsed=${elapsed:-$seconds}
  printf '%-16s %12s %9s %10s %8s %6s\n' "$target" "$runs" "$elapsed" \
    "$(( elapsed > 0 ? runs / elapsed : runs ))" "$size" "${cov:-?}" >> "$summary"
}

declare -A dicts=([runtime_param]=json.dict [call_sequence]="" [avatar_config]=ini.dict
                  [pendant_params]=json.dict [gltf_loader]=gltf.dict [landmark_model]="")
for target in runtime_param call_sequence avatar_config pendant_params gltf_loader landmark_model; do
  if [ ${#wanted[@]} -gt 0 ] && [[ ! " ${wanted[*]} " == *" $target "* ]]; then continue; fi
  run_target "$target" "${dicts[$target]}"
done
cat "$summary"
if [ "$failed" -ne 0 ]; then
  echo "fuzz: findings above; inputs in $findings"
  exit 1
fi
echo "fuzz: no findings"
