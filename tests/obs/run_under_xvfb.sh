#!/usr/bin/env bash
# Runs a program under a virtual X server with Mesa's software OpenGL, as
# OBS's tests need a display: exit 77 (skipped) where Xvfb is not installed.
set -euo pipefail
command -v xvfb-run >/dev/null && command -v xauth >/dev/null || {
    echo "skipped: xvfb-run or xauth is not installed (scripts/packages/obs.txt)"; exit 77; }
export LANG=C.UTF-8 LC_ALL=C.UTF-8 LIBGL_ALWAYS_SOFTWARE=1
unset WAYLAND_DISPLAY
# Under a sanitizer (the runtime preloaded into every program) the shell
# and the X server run without the leak check; the program gets the options
# as they came.
program_asan_options="${ASAN_OPTIONS:-}"
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
  env ASAN_OPTIONS="$program_asan_options" "$@"
