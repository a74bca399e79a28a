#!/usr/bin/env bash
# The demo: the bundled sample avatar drawn into a few seconds of 1280x720
# frames, wearing the hat pendant first and the glasses from halfway on.
# Writes PNG frames, and a video where ffmpeg is available, into out/demo/.
# Then, where ffmpeg and Debian's photograph astronaut.png (python3-skimage)
# are there, a second short video in which the sample VRM avatar follows a
# real face: the photograph moved, zoomed and tilted by ffmpeg's filters.
#
# On a fresh Debian 12 machine it does all the set-up first: installs the
# packages the demo needs (the build tools, the renderer's and the host's
# lists, ffmpeg among them; not those of the tests) and builds the program
# into build/.
#
#   scripts/demo.sh [--size WxH] [--frames N] [--fps N] [--out DIR]
#                   [--build-dir DIR] [--no-setup] [--no-video]
#                   [--readme-picture] [--print-packages]
#
#   --no-setup        use the program already built in the build folder
#   --no-video        PNG frames only
#   --readme-picture  also write docs/demo_frame.png, one frame scaled down,
#                     and docs/follow_frame.png, an input frame of the
#                     following video beside its output frame
#   --print-packages  list the Debian packages the set-up installs, and stop
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

size=1280x720
frames=120
fps=30
out="$root/out/demo"
build="$root/build"
setup=1
video=1
picture=0

# The package lists of scripts/packages/ that the demo installs.
demo_lists=(build renderer tracking host)

usage() { sed -n '2,23p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; }
# The value of an option that takes one, or a clear refusal.
value() {
  if [ $# -lt 2 ]; then echo "demo.sh: $1 needs a value (see --help)" >&2; exit 2; fi
  printf '%s' "$2"
}
while [ $# -gt 0 ]; do
  case "$1" in
    --size) size="$(value "$@")"; shift 2 ;;
    --frames) frames="$(value "$@")"; shift 2 ;;
    --fps) fps="$(value "$@")"; shift 2 ;;
    --out) out="$(value "$@")"; shift 2 ;;
    --build-dir) build="$(value "$@")"; shift 2 ;;
    --no-setup) setup=0; shift ;;
    --no-video) video=0; shift ;;
    --readme-picture) picture=1; shift ;;
    --print-packages) exec bash "$root/scripts/install_deps.sh" --list "${demo_lists[@]}" ;;
    -h|--help) usage; exit 0 ;;
    *) echo "demo.sh: unknown argument '$1' (see --help)" >&2; exit 2 ;;
  esac
done
if ! [[ "$frames" =~ ^[0-9]+$ ]] || [ "$((10#$frames))" -lt 1 ]; then
  echo "demo.sh: --frames needs a whole number of at least 1" >&2
  exit 2
fi
frames=$((10#$frames))

if [ "$setup" -eq 1 ]; then
  bash "$root/scripts/install_deps.sh" "${demo_lists[@]}"
  # A fresh build folder is set up without the tests and benchmarks, whose
  # packages the demo does not install; one that exists keeps its settings.
  configure=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
  if [ ! -f "$build/CMakeCache.txt" ]; then
    configure+=(-DQX_BUILD_TESTS=OFF -DQX_BUILD_BENCHMARKS=OFF)
  fi
  cmake -S "$root" -B "$build" "${configure[@]}" >/dev/null
  # The program, with the entry library and the renderer beside it.
  cmake --build "$build" --target avatar_host \
    --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc 2>/dev/null || echo 2)}"
fi

host="$build/bin/avatar_host"
samples="$root/samples"
if [ ! -x "$host" ]; then
  echo "demo.sh: $host is not built (run without --no-setup)" >&2
  exit 2
fi
for dir in model mesh pendants/hat pendants/glasses; do
  if [ ! -d "$samples/$dir" ]; then
    echo "demo.sh: the sample assets are missing: $samples/$dir" >&2
    exit 2
  fi
done

# A JSON string literal for a path: backslashes and quotes escaped.
json_string() {
  local s="${1//\\/\\\\}"
  printf '"%s"' "${s//\"/\\\"}"
}

mkdir -p "$out"
out="$(cd "$out" && pwd)"
rm -f "$out/demo.mp4"
switch_file="$out/switch_to_glasses.json"
printf '{"pendant_dir": %s}\n' "$(json_string "$samples/pendants/glasses")" >"$switch_file"

# --overwrite: the frames of the demo's last run are replaced, not refused.
args=(--model-dir "$samples/model" --mesh-dir "$samples/mesh"
      --pendant-dir "$samples/pendants/hat"
      --switch-at "$((frames / 2)):$switch_file"
      --size "$size" --frames "$frames"
      --output "$out/frames" --overwrite --log "$out/avatar_host.log")
if [ "$video" -eq 1 ]; then
  if command -v ffmpeg >/dev/null 2>&1; then
    args+=(--video "$out/demo.mp4" --fps "$fps")
  else
    echo "demo.sh: ffmpeg is not installed; writing PNG frames only" >&2
    video=0
  fi
fi

# Runs avatar_host with the log it was given (the last argument pair); on a
# failure names that log where the host got as far as writing it, or says
# that the host's own messages above are all there is.
run_host() {
  local log="$1"
  shift
  rm -f "$log"
  if "$host" "$@"; then return 0; fi
  if [ -s "$log" ]; then
    echo "demo.sh: avatar_host failed; its log is $log" >&2
  else
    echo "demo.sh: avatar_host failed before writing a log; its messages are above" >&2
  fi
  exit 1
}

echo "demo.sh: drawing $frames frames of $size (hat, then glasses from frame $((frames / 2)))"
run_host "$out/avatar_host.log" "${args[@]}"

if [ "$picture" -eq 1 ]; then
  pick=$(printf '%s/frames/frame_%06d.png' "$out" $((frames * 3 / 4)))
  mkdir -p "$root/docs"
  if command -v ffmpeg >/dev/null 2>&1; then
    ffmpeg -hide_banner -loglevel error -y -i "$pick" -vf scale=640:-2 \
      "$root/docs/demo_frame.png"
  else
    cp "$pick" "$root/docs/demo_frame.png"
  fi
  echo "demo.sh: README picture: $root/docs/demo_frame.png"
fi

# The second video: the avatar follows a face. The input is the photograph
# on a dark backdrop, drifting, zooming and tilting over three seconds.
photo=/usr/lib/python3/dist-packages/skimage/data/astronaut.png
# Three quarters of the first video's length: 90 frames for the default 120,
# fewer with a smaller --frames.
follow_frames=$((frames * 3 / 4))
if [ "$follow_frames" -lt 1 ]; then follow_frames=1; fi
followed=0
if ! command -v ffmpeg >/dev/null 2>&1; then
  echo "demo.sh: ffmpeg is not installed; no video of the avatar following a face" >&2
elif [ ! -f "$photo" ]; then
  echo "demo.sh: $photo is missing (python3-skimage); no video of the avatar following a face" >&2
else
  follow_input="$out/follow_input.mp4"
  w=${size%x*}
  h=${size#*x}
  # Her head and shoulders, the face about 0.28 of the frame's height (the
  # tracker finds faces from about a fifth of a 720-line frame up): it
  # turns about 0.2 radians either way, moves a fifth of the frame from side
  # to side and grows and shrinks by 15 per cent.
  ffmpeg -hide_banner -loglevel error -y -f lavfi -i "color=c=0x202830:s=${w}x${h}:r=$fps" \
    -loop 1 -framerate "$fps" -i "$photo" -filter_complex \
    "[1:v]crop=320:320:64:0,format=rgba,scale=w='${h}*0.95*(1+0.15*sin(2*PI*t/3))':h=-2:eval=frame,\
rotate=a='0.2*sin(2*PI*t/2)':c=0x202830:ow='hypot(iw,ih)':oh='hypot(iw,ih)'[photo];\
[0:v][photo]overlay=x='(W-w)/2+W*0.1*sin(2*PI*t/3)':y='(H-h)/2':eval=frame:shortest=1,format=yuv420p" \
    -frames:v "$follow_frames" -c:v libx264 -crf 12 "$follow_input" ||
    { echo "demo.sh: ffmpeg could not make the following video's input $follow_input" >&2; exit 1; }
  follow_args=(--avatar "$samples/mesh/sample_avatar.vrm" --follow-face
               --pendant-dir "$samples/pendants/hat" --input "$follow_input"
               --output "$out/follow_frames" --overwrite --log "$out/follow.log")
  if [ "$video" -eq 1 ]; then follow_args+=(--video "$out/follow.mp4"); fi
  echo "demo.sh: drawing $follow_frames frames in which the avatar follows a face"
  run_host "$out/follow.log" "${follow_args[@]}"
  followed=1
  if [ "$picture" -eq 1 ]; then
    # The input frame beside the output frame, each 480 pixels wide: frame
    # 50 of the default 90, the last one of a shorter video.
    shown=$((follow_frames > 50 ? 50 : follow_frames - 1))
    ffmpeg -hide_banner -loglevel error -y -i "$follow_input" \
      -i "$(printf '%s/follow_frames/frame_%06d.png' "$out" "$shown")" -filter_complex \
      "[0:v]select='eq(n,$shown)',scale=480:-2,format=rgb24[in];[1:v]scale=480:-2,format=rgb24[drawn];\
[in][drawn]hstack" -frames:v 1 "$root/docs/follow_frame.png"
    echo "demo.sh: README picture: $root/docs/follow_frame.png"
  fi
fi

echo "Demo output:"
echo "  PNG frames: $out/frames ($frames files)"
if [ "$video" -eq 1 ]; then echo "  video:      $out/demo.mp4"; fi
echo "  log:        $out/avatar_host.log"
if [ "$followed" -eq 1 ]; then
  echo "  following a face: $out/follow_frames ($follow_frames files)"
  if [ "$video" -eq 1 ]; then echo "                    $out/follow.mp4"; fi
  echo "                    input $out/follow_input.mp4, log $out/follow.log"
fi
