#!/usr/bin/env bash
# The Windows steps of CI, in order: tools, cross build, table checks, the
# entry suite and the stand-in renderer's drawing suites under Wine (each
# Wine step on an Xvfb display of its own, stopped with it), the zip archive
# and the host's suite run from it unpacked. Run by scripts/ci/20-windows.sh under a time limit.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-$root/build-win}"

echo "== tools"
bash "$root/scripts/install_deps.sh" "$here/packages.txt"
bash "$here/cross_build.sh" "$build"
echo "== export and import tables"
bash "$here/check_tables.sh" "$build"
bash "$here/run_tests.sh" "$build"
echo "== the archive"
archive="$(bash "$here/package.sh" "$build")"
bash "$here/archive_test.sh" "$archive" "$build"
