#!/usr/bin/env bash
# CI: cross-builds the Windows x64 DLLs with mingw-w64, checks their export
# and import tables, and runs the entry library's suite and the stand-in
# renderer's drawing suites under Wine, on a virtual display of its own
# (about 5.5 minutes from a clean tree on 2 cores, dlib included). Stops by
# itself after 14 minutes at most; fails on any failed step or test.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
exec timeout --kill-after=20 840 bash "$root/scripts/windows/ci_steps.sh" "$root/build-win"
