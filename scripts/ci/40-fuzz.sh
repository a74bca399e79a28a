#!/usr/bin/env bash
# CI: every libFuzzer target for a bounded time (45 s each by default, set
# QX_FUZZ_SECONDS to change it), after replaying the seeds and the recorded
# regression inputs; fails on any finding. The longer run is
# scripts/fuzz_long.sh (RELIABILITY.md). Stops by itself after 12 minutes.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
bash "$root/scripts/install_deps.sh" "$root/scripts/packages/hardening.txt"
exec timeout --kill-after=20 720 bash "$root/scripts/fuzz_long.sh" "${QX_FUZZ_SECONDS:-45}" "${QX_BUILD_ROOT:-$root}/build-fuzz"
