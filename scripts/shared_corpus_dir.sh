#!/usr/bin/env bash
# Prints the absolute path of the shared test corpus beside the repository
# (../shared/corpus), or nothing when it is not there. The builds hand it to
# CMake as QX_SHARED_CORPUS_DIR; without it the tests that need it skip.
set -euo pipefail
dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/shared/corpus"
if [ -d "$dir" ]; then echo "$dir"; fi
