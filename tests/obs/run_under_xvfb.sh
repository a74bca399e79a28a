#!/usr/bin/env bash
# Runs a program under a virtual X server with Mesa's software OpenGL, as
# OBS's tests need a display: exit 77 (skipped) where Xvfb is not installed.
set -euo pipefail
command -v xvfb-run >/dev/null && command -v xauth >/dev/null || {
    echo "skipped: xvfb-run or xauth is not installed (scripts/packages/obs.txt)"; exit 77; }
export LANG=C.UTF-8 LC_ALL=C.UTF-8 LIBGL_ALWAYS_SOFTWARE=1
unset WAYLAND_DISPLAY
exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$@"
