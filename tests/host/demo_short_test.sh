#!/usr/bin/env bash
# The demo as a user shortens it: --frames N shortens both videos, the
# following one to three quarters of N; and a run whose host fails before
# it writes a log does not send the user to a log that is not there.
#   demo_short_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src="$1"
build="$2"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
status=0

bash "$src/scripts/demo.sh" --no-setup --build-dir "$build" --size 320x180 --frames 8 \
  --no-video --out "$scratch/short" >"$scratch/short.txt" 2>&1 ||
  { cat "$scratch/short.txt"; echo "the short demo failed"; exit 1; }
drawn=$(find "$scratch/short/frames" -name 'frame_*.png' | wc -l)
[ "$drawn" -eq 8 ] || { echo "--frames 8 drew $drawn frames"; status=1; }
if [ -d "$scratch/short/follow_frames" ]; then
  followed=$(find "$scratch/short/follow_frames" -name 'frame_*.png' | wc -l)
  [ "$followed" -eq 6 ] || { echo "--frames 8 drew $followed following frames, not 6"; status=1; }
else
  echo "no following video (no ffmpeg or astronaut.png): its length not checked"
fi

# A size the host refuses: it stops before opening its log.
if bash "$src/scripts/demo.sh" --no-setup --build-dir "$build" --size 0x0 --frames 2 \
     --no-video --out "$scratch/refused" >"$scratch/refused.txt" 2>&1; then
  echo "the demo with --size 0x0 succeeded"
  status=1
elif grep -q "its log is" "$scratch/refused.txt" && [ ! -s "$scratch/refused/avatar_host.log" ]; then
  cat "$scratch/refused.txt"
  echo "the demo names a log that does not exist"
  status=1
fi
exit "$status"
