#!/usr/bin/env bash
# The real obs program under Xvfb, as a streamer runs it: a prepared profile
# and scene collection with a media source on a short video and the filter
# "Avatar (qxavatar)" on it, started recording (--startrecording), quit by
# closing its window (as a window manager's close button does) once the
# avatar has been drawn for a few seconds. The recording must hold the
# avatar, and OBS must count no memory leak at its shutdown. Exit 77
# (skipped) where obs-studio, Xvfb or ffmpeg is missing.
#
# Not with Ctrl-C (tests/obs/close_window.py says why).
#
#   obs_recording_test.sh MODULE AVATAR_FILE SCRATCH_DIR
set -euo pipefail
module="$1" avatar="$2" scratch="$3"
for tool in obs xvfb-run xauth ffmpeg ffprobe python3; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed (scripts/packages/obs.txt)"; exit 77; }
done
export LANG=C.UTF-8 LC_ALL=C.UTF-8 LIBGL_ALWAYS_SOFTWARE=1
unset WAYLAND_DISPLAY DISPLAY

rm -rf "$scratch" && mkdir -p "$scratch"
config="$scratch/config/obs-studio"
# A plain background, so that the avatar is told from it by colour alone.
background=507850
ffmpeg -v error -f lavfi -i "color=c=0x$background:size=320x240:rate=30:duration=4" \
  -c:v libx264 -pix_fmt yuv420p "$scratch/camera.mp4"
bash "$(dirname "${BASH_SOURCE[0]}")/write_obs_config.sh" "$scratch" "$module" "$scratch/camera.mp4" \
  "$avatar" "" 320x240

# Polls (every 0.2 s, for up to $1 seconds) until the command succeeds.
wait_for() {
  local limit=$(( $1 * 5 )); shift
  for ((i = 0; i < limit; i++)); do "$@" && return 0; sleep 0.2; done
  return 1
}
log_says() { cat "$config"/logs/*.txt 2>/dev/null | grep -q -- "$1"; }
obs_pid() { [ -s "$scratch/obs.pid" ]; }
obs_running() { kill -0 "$(cat "$scratch/obs.pid")" 2>/dev/null; }
close_obs_window() {
  DISPLAY="$(sed -n 1p "$scratch/obs.display")" XAUTHORITY="$(sed -n 2p "$scratch/obs.display")" \
    python3 "$(dirname "${BASH_SOURCE[0]}")/close_window.py" "OBS "
}
# Polls OBS's log for a line, giving up at once when OBS has ended.
wait_for_log() {
  local limit=$(( $1 * 5 )); shift
  for ((i = 0; i < limit; i++)); do
    log_says "$1" && return 0
    obs_running || { log_says "$1"; return; }
    sleep 0.2
  done
  return 1
}
# The crash report of an OBS that died: the sanitizer's (in its output) or
# OBS's own crash handler's.
crash_report() {
  grep -s -A40 'ERROR: AddressSanitizer' "$scratch/obs.out" || cat "$config"/crashes/*.txt 2>/dev/null || true
}
fail() {
  echo "FAILED: $1"
  # Its output first: where OBS crashed is there.
  echo "--- OBS's output, its last 60 lines"; tail -n 60 "$scratch/obs.out" 2>/dev/null
  echo "--- OBS's log"; cat "$config"/logs/*.txt 2>/dev/null
  obs_pid && kill "$(cat "$scratch/obs.pid")" 2>/dev/null
  wait "$runner" 2>/dev/null || true
  exit 1
}

# One recording, from OBS's start to its exit; returns 3 when OBS crashed
# while quitting in code of its own (its window system's), after the filter
# was destroyed. That was seen only when it quit on SIGINT (Qt handling an
# event for a widget already gone), and is still let through once. Any other
# failure fails the test.
record() {
  rm -f "$config"/logs/* "$config"/crashes/* "$scratch"/recordings/* "$scratch"/obs.{pid,out,display}
  HOME="$scratch" XDG_CONFIG_HOME="$scratch/config" xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
    bash -c 'printf "%s\n%s\n" "$DISPLAY" "$XAUTHORITY" > "$1/obs.display"
             obs --multi --collection QxTest --profile QxTest --startrecording \
               --disable-missing-files-check > "$1/obs.out" 2>&1 & echo $! > "$1/obs.pid"; wait' _ "$scratch" &
  runner=$!
  wait_for 60 obs_pid || fail "obs did not start"
  wait_for_log 120 "Recording Start" || fail "obs did not start recording"
  wait_for_log 120 "create avatar handle succ" || fail "the filter never drew the avatar"
  # A few seconds of the avatar in the recording.
  sleep 4
  wait_for 10 close_obs_window || fail "the window of OBS cannot be closed"
  if wait_for_log 120 "Number of memory leaks"; then
    wait "$runner" || true
    return 0
  fi
  if obs_running; then
    # Where each of its threads waits, when a debugger is at hand.
    if command -v gdb >/dev/null; then
      echo "--- OBS's threads"
      timeout 60 gdb -p "$(cat "$scratch/obs.pid")" -batch -ex "thread apply all bt" 2>&1 | grep -E '^(Thread|#)' || true
    fi
    fail "obs did not quit when its window was closed"
  fi
  local report
  report="$(crash_report)"
  if [ -n "$report" ] && log_says "destroy_handle|handle .* destroyed" &&
     ! grep -q -E 'qxavatar|QX3DAvatar|qx_avatar' <<<"$report"; then
    wait "$runner" || true
    echo "OBS crashed while quitting, in code of its own:"
    head -n 8 <<<"$report"
    return 3
  fi
  fail "obs ended without its shutdown's leak count"
}

status=0
record || status=$?
if [ "$status" -eq 3 ]; then
  echo "recording once more"
  status=0
  record || status=$?
  [ "$status" -eq 0 ] || fail "OBS crashed while quitting twice"
fi

leaks=$(cat "$config"/logs/*.txt | sed -n 's/.*Number of memory leaks: \([0-9]*\).*/\1/p' | tail -1)
allowed=0
# The stream services plugin of OBS leaks one block when its update cannot
# reach the network (it leaks it without this module as well).
if log_says 'rtmp-services plugin\] Remote update of URL .* failed'; then allowed=1; fi
[ "$leaks" -le "$allowed" ] || fail "OBS counts $leaks memory leaks at shutdown"
! log_says "the avatar cannot be drawn" || fail "the filter reported a failure"

recording=$(ls "$scratch"/recordings/*.mkv 2>/dev/null | head -1)
[ -n "$recording" ] || fail "no recording in $scratch/recordings"
# Four frames a second of the recording: at least two seconds of them show
# the avatar standing in the middle of the frame, over the background that
# fills its corners. (Not only the last frames: OBS clears its scenes at
# shutdown before it stops the recording, which on a loaded machine may end
# with a second or two of black.)
ffmpeg -v error -i "$recording" -vf fps=4 -f rawvideo -pix_fmt rgb24 "$scratch/frames.rgb" ||
  fail "the recording cannot be decoded"
python3 - "$scratch/frames.rgb" "$background" <<'PY' || fail "the recording does not hold the avatar"
import sys
data = open(sys.argv[1], "rb").read()
background = bytes.fromhex(sys.argv[2])
w, h = 320, 240
size = w * h * 3
assert data and len(data) % size == 0, len(data)
def shows_avatar(pixels):
    def off(x, y):
        p = pixels[(y * w + x) * 3:(y * w + x) * 3 + 3]
        return max(abs(a - b) for a, b in zip(p, background)) > 40
    middle = [off(x, y) for y in range(h // 3, h, 2) for x in range(w // 3, 2 * w // 3, 2)]
    corners = [off(x, y) for y in range(0, 40, 2) for x in list(range(0, 40, 2)) + list(range(w - 40, w, 2))]
    return sum(middle) / len(middle) > 0.15 and sum(corners) / len(corners) < 0.01
frames = [data[i:i + size] for i in range(0, len(data), size)]
showing = sum(shows_avatar(f) for f in frames)
print(f"{showing} of {len(frames)} frames (four a second) show the avatar over the background")
sys.exit(0 if showing >= 8 else 1)
PY
echo "recorded $(ffprobe -v error -show_entries format=duration -of csv=p=0 "$recording") s with the avatar; $leaks memory leaks"
