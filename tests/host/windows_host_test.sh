#!/usr/bin/env bash
# avatar_host.exe under Wine, as a Windows user runs it, with the drawing
# QX3DAvatar.dll beside it (WGL on Wine's OpenGL, which needs an X display:
# scripts/windows/wine_prefix.sh starts one):
#   windows_host_test.sh WINE AVATAR_HOST_EXE SOURCE_DIR FAKE_FFMPEG_DIR [LINUX_AVATAR_HOST [CORPUS_DIR]]
# The exit-code table with its messages, a PNG round trip (also through a
# folder with a non-ASCII name), --avatar, raw frames through a pipe, the
# ffmpeg child processes (a stand-in ffmpeg.exe that fails) reported in
# their own words, and Ctrl-C. Given the Linux build's avatar_host, the
# sample avatar and (with the glTF corpus) CesiumMan drawn by both hosts
# from the same frames, compared by their mean difference.
# QX_HOST_TEST_DRAWS=0: the renderer beside it is the non-drawing form, and
# frames must come back unchanged instead.
set -uo pipefail
# Wine reads the arguments by the Unix locale; they are UTF-8 here (frames_ü).
export LANG=C.UTF-8 LC_ALL=C.UTF-8
wine="$1"
host="$2"
samples="$3/samples"
fake_ffmpeg="$4"
work="$(mktemp -d "${TMPDIR:-/tmp}/avatar_host_wine.XXXXXX")"
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
draws="${QX_HOST_TEST_DRAWS:-1}"

# A program that Wine itself failed to start is run once more; such a
# failure says nothing of avatar_host. Wine says so ("wine client error":
# its client lost the wineserver), or, with its own messages off, ends it
# with a failing code and not a word: avatar_host never fails without a
# line that says why.
run() {
  "$wine" "$host" "$@" 2>"$work/err" >"$work/out"
  local code=$?
  if grep -q "^wine client error" "$work/err" || { [ "$code" -ne 0 ] && [ ! -s "$work/err" ]; }; then
    echo "note: Wine ended avatar_host $* with $code and no message; it runs once more"
    "$wine" "$host" "$@" 2>"$work/err" >"$work/out"
    code=$?
  fi
  return "$code"
}

# expect CODE MESSAGE_PART ARGS...
expect() {
  local code="$1" part="$2"
  shift 2
  run "$@"
  local got=$?
  if [ "$got" -ne "$code" ]; then
    fail "avatar_host $* exited with $got, not $code: $(tr -d '\r' <"$work/err" | tail -n 3)"
  elif ! grep -qF -- "$part" "$work/err"; then
    fail "avatar_host $*: no '$part' in: $(tr -d '\r' <"$work/err" | tail -n 3)"
  elif [ "$code" -eq 2 ] && [ "$(wc -l <"$work/err")" -ne 1 ]; then
    fail "avatar_host $*: more than the one line: $(tr -d '\r' <"$work/err")"
  else
    echo "ok: $code $*"
  fi
}

model=(--model-dir "$samples/model" --mesh-dir "$samples/mesh")
echo text > not_a_png.png
expect 2 "--size: '0x10'" --size 0x10 --output none
expect 2 "--frames: '1e3'" --frames 1e3 --output none
expect 2 "--colour" --colour red --output none
expect 2 "--modeldir: no such option; did you mean --model-dir?" --modeldir m --output none
expect 2 "--output: say where frames go" "${model[@]}" --frames 1
expect 2 "no avatar to draw" --size 8x8 --frames 2 --output none
expect 2 "--entry: cannot load" "${model[@]}" --entry "$work/gone.dll" --output none
expect 2 "not_a_png.png" "${model[@]}" --input not_a_png.png --output none
expect 2 "--video: ffmpeg is not installed" "${model[@]}" --video v.mp4
echo '{"mesh_dir": "x"}' >without_model_dir.json
expect 1 "confirm avatar, but model_dir is emptry" --params without_model_dir.json --size 8x8 \
  --frames 2 --output none
expect 0 "2 frames rendered, 0 failed" "${model[@]}" --pendant-dir "$samples/pendants/hat" \
  --size 16x8 --frames 2 --output none
run --help
if [ $? -ne 0 ] || ! grep -qF -- "--input" "$work/out"; then fail "avatar_host --help"; else echo "ok: 0 --help"; fi

# PNG frames out and read back in lose nothing: drawn over once more, they
# give the bytes that the same frames give when they stay raw all the way
# (not drawing, they come back as the same files).
expect 0 "3 frames rendered" "${model[@]}" --size 20x10 --frames 3 --output "frames_ü"
[ -f "frames_ü/frame_000002.png" ] || fail "no frames_ü/frame_000002.png"
expect 0 "3 frames rendered" "${model[@]}" --input "frames_ü" --output again
[ -f "again/frame_000002.png" ] || fail "no again/frame_000002.png"
if [ "$draws" = 0 ]; then
  for i in 0 1 2; do
    cmp -s "frames_ü/frame_00000$i.png" "again/frame_00000$i.png" || fail "frame $i changed on its way"
  done
fi
run "${model[@]}" --size 20x10 --frames 3 --output - --log-level none && cp "$work/out" once.raw
run "${model[@]}" --input - --size 20x10 --output - --log-level none <once.raw && cp "$work/out" twice.raw
run "${model[@]}" --input "frames_ü" --output - --log-level none && cp "$work/out" twice_from_png.raw
if [ ! -s twice.raw ] || ! cmp -s twice.raw twice_from_png.raw; then
  fail "PNG frames read back differ from the raw ones"
elif [ "$draws" != 0 ] && cmp -s once.raw twice.raw; then
  fail "the avatar was not drawn over the frames read back"
else
  echo "ok: PNG frames round trip"
fi
expect 2 "frames_ü already holds frames" "${model[@]}" --size 20x10 --frames 1 --output "frames_ü"
expect 0 "1 frame rendered" "${model[@]}" --size 20x10 --frames 1 --output "frames_ü" --overwrite
[ "$(ls "frames_ü")" = frame_000000.png ] || fail "--overwrite left: $(ls "frames_ü" | tr '\n' ' ')"

# The user's own avatar file, its folders kept; a .vrm read where it lies.
expect 0 "1 frame rendered, 0 failed" --avatar "$samples/mesh/sample_avatar.glb" \
  --avatar-dir kept --size 32x18 --frames 1 --output none
grep -q "^file = sample_avatar.glb" kept/model/config.ini 2>/dev/null || fail "no config.ini in kept/model"
cp "$samples/mesh/sample_avatar.vrm" me.vrm
expect 0 "1 frame rendered, 0 failed" --avatar me.vrm --avatar-dir kept_vrm --size 32x18 \
  --frames 1 --output none
grep -q "^file = me.vrm" kept_vrm/model/config.ini 2>/dev/null || fail "me.vrm not named in kept_vrm/model/config.ini"
# The sample hat on the humanoid bone head, found by its joint's name.
expect 0 "1 frame rendered, 0 failed" --avatar "$samples/mesh/sample_avatar.glb" \
  --pendant-dir "$samples/pendants/hat" --size 32x18 --frames 1 --output none

# Raw RGBA frames through a pipe, in full, the avatar drawn over them.
head -c $((32 * 24 * 4 * 5)) /dev/urandom >in.raw
if "$wine" "$host" "${model[@]}" --input - --size 32x24 --format rgba --output - \
     --log-level none <in.raw >out.raw 2>"$work/err"; then
  if [ "$(wc -c <out.raw)" -ne "$(wc -c <in.raw)" ]; then
    fail "raw frames: $(wc -c <out.raw) bytes came back of $(wc -c <in.raw)"
  elif [ "$draws" != 0 ] && cmp -s in.raw out.raw; then
    fail "raw frames came back without the avatar"
  elif [ "$draws" = 0 ] && ! cmp -s in.raw out.raw; then
    fail "raw frames changed on their way through the non-drawing renderer"
  else
    echo "ok: raw frames through a pipe"
  fi
else
  fail "raw frames: $(tr -d '\r' <"$work/err" | tail -n 3)"
fi

# Child processes: an input name with spaces and shell characters arrives
# whole; a failing decoder leaves the frames before it; a failing encoder
# has taken every frame. Wine puts WINEPATH before its PATH.
export WINEPATH="Z:${fake_ffmpeg//\//\\}"
echo fake >"it's a clip & more.mp4"
run "${model[@]}" --input "it's a clip & more.mp4" --output from_video --log-level none
code=$?
if [ "$code" -ne 1 ] || ! grep -qF "2 frames rendered, 0 failed" "$work/err" ||
   ! grep -qF "after 2 frames (exit code 1): first line; decoder: broken packet at frame 2" "$work/err"; then
  fail "failing decoder (exit $code): $(tr -d '\r' <"$work/err" | tail -n 2)"
elif [ ! -f from_video/frame_000001.png ] || [ -e from_video/frame_000002.png ]; then
  fail "the two decoded frames are not kept"
else
  echo "ok: 1 failing decoder, its frames kept"
fi
expect 1 "encoder: took 576 bytes" "${model[@]}" --size 8x8 --frames 3 --video out.mp4 \
  --log-level none
unset WINEPATH

# Ctrl-C: SIGINT to its process group (a session of its own), which Wine
# hands to the program as the console's Ctrl-C event. The frame in hand is
# finished, the summary printed, exit code 130; every frame file is whole.
setsid "$wine" "$host" "${model[@]}" --size 16x8 --frames 1000000000 --output interrupted \
  >"$work/out" 2>"$work/err" &
pid=$!
for _ in $(seq 1 1200); do [ -f interrupted/frame_000002.png ] && break; sleep 0.1; done
kill -INT -- "-$pid"
wait "$pid"
code=$?
rendered="$(tr -d '\r' <"$work/err" | sed -n 's/^avatar_host: \([0-9]*\) frames rendered, 0 failed.*/\1/p')"
whole=0
for frame in interrupted/*; do
  [ "$(tail -c 8 "$frame" | od -An -tx1 | tr -d ' \n')" = 49454e44ae426082 ] &&
    case "$frame" in interrupted/frame_[0-9]*.png) whole=$((whole + 1)) ;; esac
done
if [ "$code" -ne 130 ] || [ -z "$rendered" ] || [ "$rendered" -lt 3 ] ||
   ! grep -qF "interrupted: stopping after $rendered frames" "$work/err"; then
  fail "Ctrl-C (exit $code): $(tr -d '\r' <"$work/err" | tail -n 2)"
elif [ "$whole" -ne "$rendered" ] || [ "$(ls interrupted | wc -l)" -ne "$rendered" ]; then
  fail "Ctrl-C: $rendered frames rendered, $whole whole frame files of $(ls interrupted | wc -l)"
else
  echo "ok: 130 Ctrl-C after $rendered frames, each whole"
fi

# The same frames drawn by the Linux host (EGL, OpenGL ES) and by this one
# (WGL, desktop OpenGL, both on Mesa's llvmpipe): their mean difference per
# channel byte, and how many bytes differ by more than 8.
mean_difference() {  # A B: prints "mean large"
  # cmp -l prints the differing bytes in octal.
  cmp -l "$1" "$2" | awk -v n="$(wc -c <"$1")" '
    function octal(t,   v, i) { v = 0; for (i = 1; i <= length(t); i++) v = v * 8 + substr(t, i, 1); return v }
    { d = octal($2) - octal($3); if (d < 0) d = -d; sum += d; if (d > 8) large++ }
    END { printf "%.4f %d\n", sum / n, large }'
}
compare_with_linux() {  # WHAT ARGS...
  local what="$1"
  shift
  if ! "$linux_host" "$@" --output - --log-level none >linux.raw 2>linux.err; then
    fail "$what: the Linux host failed: $(tail -n 2 linux.err)"
    return
  fi
  if ! run "$@" --output - --log-level none; then
    fail "$what: $(tr -d '\r' <"$work/err" | tail -n 2)"
    return
  fi
  if [ "$(wc -c <"$work/out")" -ne "$(wc -c <linux.raw)" ] || cmp -s linux.raw /dev/null; then
    fail "$what: $(wc -c <"$work/out") bytes, the Linux host $(wc -c <linux.raw)"
    return
  fi
  local mean="" large=""
  read -r mean large < <(mean_difference linux.raw "$work/out")
  # Within what the Linux suites allow a golden frame (a mean of 0.5).
  if [ -n "$mean" ] && awk -v m="$mean" 'BEGIN { exit !(m <= 0.5) }'; then
    echo "ok: $what as the Linux host draws it (mean difference $mean, $large bytes by more than 8)"
  else
    fail "$what: mean difference $mean from the Linux host's frames ($large bytes by more than 8)"
  fi
}
linux_host="${5:-}"
corpus="${6:-}"
if [ "$draws" = 0 ]; then
  echo "skipped: the comparison with the Linux host (the non-drawing renderer)"
elif [ -n "$linux_host" ] && [ -x "$linux_host" ]; then
  compare_with_linux "the sample avatar with its hat" "${model[@]}" --pendant-dir "$samples/pendants/hat" \
    --size 320x180 --frames 4
  compare_with_linux "the sample avatar, RGBA" "${model[@]}" --size 180x320 --frames 2 --format rgba
  # Following a face on a real photograph (python3-skimage's astronaut,
  # with Debian's landmark model, libdlib-data): both hosts' trackers put
  # the head in the same place, and it is not where the avatar stands.
  photo=/usr/lib/python3/dist-packages/skimage/data/astronaut.png
  debian_model=/usr/share/dlib/shape_predictor_68_face_landmarks.dat
  if [ -f "$photo" ] && [ -f "$debian_model" ]; then
    # Where a Windows user puts the model: beside QX3DAvatar.dll (a link
    # for this run, removed at the end).
    beside="$(dirname "$host")/$(basename "$debian_model")"
    if [ ! -e "$beside" ]; then
      ln -s "$debian_model" "$beside"
      trap 'rm -rf "$work"; rm -f "$beside"' EXIT
    fi
    mkdir -p photos
    for i in $(seq 10 21); do cp "$photo" "photos/frame_$i.png"; done
    following=(--avatar "$samples/mesh/sample_avatar.vrm" --input photos --frames 12)
    compare_with_linux "--follow-face over a photograph" "${following[@]}" --follow-face
    cp "$work/out" following.raw
    run "${following[@]}" --output - --log-level none && cp "$work/out" standing.raw
    read -r moved _ < <(mean_difference following.raw standing.raw)
    if [ -n "$moved" ] && awk -v m="$moved" 'BEGIN { exit !(m > 1) }'; then
      echo "ok: the followed head is away from where the avatar stands (mean difference $moved)"
    else
      fail "--follow-face drew the avatar where it stands (mean difference ${moved:-?})"
    fi
  else
    echo "skipped: --follow-face (no astronaut.png of python3-skimage or no landmark model of libdlib-data)"
  fi
  if [ -n "$corpus" ] && [ -f "$corpus/CesiumMan/CesiumMan.glb" ]; then
    compare_with_linux "--avatar CesiumMan" --avatar "$corpus/CesiumMan/CesiumMan.glb" --size 320x180 --frames 4
  else
    echo "skipped: --avatar CesiumMan (no glTF corpus)"
  fi
else
  echo "skipped: the comparison with the Linux host (no Linux build's avatar_host${linux_host:+ at $linux_host})"
fi

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
