#!/usr/bin/env bash
# Runs inside a Debian root where the project's packages are installed
# (scripts/ci/50-packages.sh): each part works from where its package put
# it, with no environment variable pointing anywhere.
#   packages_installed_checks.sh CONSUMERS_DIR
# CONSUMERS_DIR holds consumer/ (tests/install/consumer), tiny_host.c
# (tests/host) and my_host.c (the README's C example).
set -euo pipefail
consumers="$1"
unset GST_PLUGIN_PATH GST_PLUGIN_SYSTEM_PATH PYTHONPATH CMAKE_PREFIX_PATH PKG_CONFIG_PATH LD_LIBRARY_PATH
samples=/usr/share/qx_avatar_rc_entry/samples
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
fail() { echo "installed checks: $*" >&2; exit 1; }
quiet() { "$@" >"$scratch/step.log" 2>&1 || { cat "$scratch/step.log" >&2; fail "failed: $*"; }; }

# GStreamer finds the element in its own plugin folder, and it draws.
quiet gst-inspect-1.0 qxavatar
quiet gst-launch-1.0 -q videotestsrc num-buffers=3 \
  ! video/x-raw,format=RGBA,width=320,height=180 \
  ! qxavatar model-dir=$samples/model mesh-dir=$samples/mesh pendant-dir=$samples/pendants/hat \
  ! fakesink
echo "installed checks: gst-inspect-1.0 qxavatar and a pipeline: ok"

# OBS Studio's folder of plugins holds the filter, and everything it links
# (libobs, the entry loader through its RUNPATH) is found; the entry library
# it loads lies one folder up. (Loading it takes OBS and a display.)
obs_module=$(ls /usr/lib/*/obs-plugins/qxavatar-obs.so)
! ldd "$obs_module" | grep -q 'not found' || { ldd "$obs_module" >&2; fail "the OBS filter misses libraries"; }
[ -f "$(dirname "$(dirname "$obs_module")")/libqx_avatar_rc_entry.so" ] ||
  fail "no entry library one folder above $obs_module"
[ -f /usr/share/obs/obs-plugins/qxavatar-obs/locale/en-US.ini ] ||
  fail "no texts of the OBS filter in /usr/share/obs/obs-plugins/qxavatar-obs/locale"
echo "installed checks: the OBS filter's libraries and texts: ok"

# Debian's python3 imports the package and renders a frame with the
# installed library: the avatar's pixels land on a black frame.
(cd "$scratch" && quiet python3 -c '
import qx_avatar, sys
s = sys.argv[1]
with qx_avatar.Entry(model_dir=s + "/model", mesh_dir=s + "/mesh",
                     pendant_dir=s + "/pendants/hat", custom_param="deb") as avatar:
    frame = avatar.new_frame(180, 320, 4)
    frame[:] = 0
    avatar.render(frame)
    assert frame[..., :3].any(), "the frame stayed black"
' "$samples")
echo "installed checks: python3 import qx_avatar and render: ok"

# The host draws a given avatar file.
quiet avatar_host --avatar $samples/mesh/sample_avatar.glb --pendant-dir $samples/pendants/hat \
  --size 320x180 --frames 3 --output "$scratch/frames"
[ -f "$scratch/frames/frame_000002.png" ] || fail "avatar_host wrote no third frame"
echo "installed checks: avatar_host --avatar: ok"

# A CMake consumer finds the package with no prefix given, and its host
# loads the library the package names.
quiet cmake -S "$consumers/consumer" -B "$scratch/cmake_consumer" \
  -DTINY_HOST_SOURCE="$consumers/tiny_host.c"
quiet cmake --build "$scratch/cmake_consumer"
{ read -r from_target; read -r from_variable; } <"$scratch/cmake_consumer/entry_library.txt"
[ "$from_target" = "$from_variable" ] || fail "the target says $from_target, the variable $from_variable"
case "$from_target" in
  /usr/lib/*/libqx_avatar_rc_entry.so) ;;
  *) fail "the CMake package names $from_target" ;;
esac
quiet "$scratch/cmake_consumer/tiny_host" "$from_target"
echo "installed checks: CMake consumer: ok"

# A pkg-config consumer: the README's host, linked to the library.
# shellcheck disable=SC2046
quiet cc -Wall -Wextra -Werror -o "$scratch/my_host" "$consumers/my_host.c" \
  $(pkg-config --cflags --libs qx_avatar_rc_entry)
output="$("$scratch/my_host" $samples/model $samples/mesh $samples/pendants/hat 2>&1)" ||
  { echo "$output" >&2; fail "my_host failed"; }
[ "$output" = "my_host: 30 frames drawn" ] || { echo "$output" >&2; fail "my_host said something else"; }
echo "installed checks: pkg-config consumer: ok"
