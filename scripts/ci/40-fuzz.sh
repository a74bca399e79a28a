#!/usr/bin/env bash
# CI: every libFuzzer target for a bounded time (45 s each by default, set
# QX_FUZZ_SECONDS to change it), after replaying the seeds and the recorded
# regression inputs; fails on any finding. Reproducible: see below. The longer run is
# scripts/fuzz_long.sh (RELIABILITY.md). Stops by itself after 12 minutes.
# The targets are built with warnings as errors, as every CI build is
# (QX_WERROR=ON, set by .ci/run, and the default here).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
bash "$root/scripts/install_deps.sh" "$root/scripts/packages/hardening.txt"
export QX_WERROR="${QX_WERROR:-ON}"
# A fixed seed and a fixed number of inputs per target, so that a red run is
# red again on the same commit and a green one stays green. The counts take
# about 20 s per target on one core of this project's machines, well inside
# the 45 s bound.
export QX_FUZZ_SEED="${QX_FUZZ_SEED:-20261224}"
export QX_FUZZ_RUNS_runtime_param="${QX_FUZZ_RUNS_runtime_param:-200000}"
export QX_FUZZ_RUNS_call_sequence="${QX_FUZZ_RUNS_call_sequence:-200000}"
export QX_FUZZ_RUNS_avatar_config="${QX_FUZZ_RUNS_avatar_config:-2000000}"
export QX_FUZZ_RUNS_pendant_params="${QX_FUZZ_RUNS_pendant_params:-600000}"
export QX_FUZZ_RUNS_gltf_loader="${QX_FUZZ_RUNS_gltf_loader:-200000}"
export QX_FUZZ_RUNS_landmark_model="${QX_FUZZ_RUNS_landmark_model:-150000}"
exec timeout --kill-after=20 720 bash "$root/scripts/fuzz_long.sh" "${QX_FUZZ_SECONDS:-45}" "${QX_BUILD_ROOT:-$root}/build-fuzz"
