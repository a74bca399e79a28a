#!/usr/bin/env bash
# Makes docs/obs_filter.png, the README's picture of OBS Studio with the
# filter "Avatar (qxavatar)" on a media source: the obs program under Xvfb
# (Mesa's software OpenGL) with a prepared profile and scene collection
# (tests/obs/write_obs_config.sh), a test video with the sample avatar and its
# hat, the main window taken once the avatar has been drawn for a
# moment. Needs the build (build/lib/obs-plugins/qxavatar-obs.so) and
# scripts/packages/obs.txt.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
module="$root/build/lib/obs-plugins/qxavatar-obs.so"
[ -f "$module" ] || { echo "no $module: build first (bash scripts/test.sh)" >&2; exit 2; }
export LANG=C.UTF-8 LC_ALL=C.UTF-8 LIBGL_ALWAYS_SOFTWARE=1
unset WAYLAND_DISPLAY DISPLAY
scratch="$(mktemp -d "${TMPDIR:-/tmp}/qx_obs_picture.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT

ffmpeg -v error -f lavfi -i "testsrc2=size=1280x720:rate=30:duration=10" \
  -c:v libx264 -pix_fmt yuv420p "$scratch/camera.mp4"
bash "$root/tests/obs/write_obs_config.sh" "$scratch" "$module" "$scratch/camera.mp4" \
  "$root/samples/mesh/sample_avatar.glb" "$root/samples/pendants/hat" 1280x720

# Inside the virtual display: OBS, then the screen taken when its log says
# the avatar is drawn (and two seconds later, so the preview shows it; the
# main window, at its first size, in the top left corner), then its window
# closed (tests/obs/close_window.py says why not Ctrl-C).
HOME="$scratch" XDG_CONFIG_HOME="$scratch/config" xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" \
  bash -c '
    obs --multi --collection QxTest --profile QxTest --disable-missing-files-check >"$1/obs.out" 2>&1 &
    obs=$!
    for ((i = 0; i < 600; i++)); do
      cat "$1"/config/obs-studio/logs/*.txt 2>/dev/null | grep -q "create avatar handle succ" && break
      sleep 0.2
    done
    sleep 2
    ffmpeg -v error -f x11grab -video_size 1080x730 -i "$DISPLAY+0,0" -frames:v 1 -y "$2"
    python3 "$3" "OBS " || kill "$obs"; wait "$obs"' _ "$scratch" "$scratch/shot.png" \
    "$root/tests/obs/close_window.py"
cp "$scratch/shot.png" "$root/docs/obs_filter.png"
echo "wrote docs/obs_filter.png"
