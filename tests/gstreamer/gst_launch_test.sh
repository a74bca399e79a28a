#!/usr/bin/env bash
# qxavatar as a user runs it, with gst-launch-1.0 and gst-inspect-1.0:
#   inspect    every property documented and changeable in any state, the
#              origin a URL
#   two_hosts  the element and avatar_host give the same bytes for the same
#              raw frames (RGBA with an odd width, RGB)
#   missing    a missing entry library stops the pipeline with its path named
#   bad_dirs   a bad model directory: warnings, frames untouched, EOS reached;
#              GST_DEBUG=qxavatar:4 prints each record on one line
#   installed  the installed tree: the plugin in <libdir>/gstreamer-1.0 finds
#              the installed entry library by itself and draws
# Usage: gst_launch_test.sh CASE BUILD_DIR SOURCE_DIR
# Exit 77 (skipped) when the renderer cannot draw here (no EGL display).
set -euo pipefail
case_name="$1" build="$2" source="$3"
samples="$source/samples"
scratch="$build/tests/gstreamer/scratch/$case_name"
rm -rf "$scratch" && mkdir -p "$scratch"
assets=(model-dir="$samples/model" mesh-dir="$samples/mesh" pendant-dir="$samples/pendants/hat")

fail() { echo "FAIL: $*" >&2; exit 1; }

# Raw frames of a test pattern: NAME FORMAT WIDTH HEIGHT FRAMES (rows packed:
# RGBA always, RGB for widths that are a multiple of 4).
make_frames() {
  gst-launch-1.0 -q videotestsrc num-buffers="$5" pattern=smpte \
    ! "video/x-raw,format=$2,width=$3,height=$4,framerate=30/1" \
    ! filesink location="$scratch/$1"
}

case "$case_name" in
  inspect)
    gst-inspect-1.0 qxavatar > "$scratch/inspect.txt"
    for property in entry-library model-dir mesh-dir pendant-dir params custom-param fail-on-error; do
      grep -Eq "^  $property +: [A-Z].{20,}" "$scratch/inspect.txt" \
        || fail "gst-inspect-1.0 does not document $property"
    done
    grep -q "format: { (string)RGB, (string)RGBA }" "$scratch/inspect.txt" \
      || fail "caps are not RGB and RGBA"
    # Every property may be set in any state, as the README says.
    if grep -q "changeable only in" "$scratch/inspect.txt"; then
      fail "a property is not changeable in every state: $(grep -B1 "changeable only in" "$scratch/inspect.txt")"
    fi
    # A URL, or GStreamer's own words when the build was given none.
    grep -Eq "^  Origin URL +([a-z]+://[^ ]+|Unknown package origin)$" "$scratch/inspect.txt" \
      || fail "origin is not a URL: $(grep "Origin URL" "$scratch/inspect.txt")"
    ;;
  two_hosts)
    for shape in "RGBA 161 97 rgba" "RGB 160 96 rgb"; do
      read -r format width height host_format <<< "$shape"
      make_frames in.raw "$format" "$width" "$height" 6
      gst-launch-1.0 -q filesrc location="$scratch/in.raw" \
        ! rawvideoparse format="$host_format" width="$width" height="$height" framerate=30/1 \
        ! qxavatar "${assets[@]}" ! filesink location="$scratch/element.raw" \
        2> "$scratch/element.log"
      "$build/bin/avatar_host" --input - --size "${width}x$height" --format "$host_format" \
        --model-dir "$samples/model" --mesh-dir "$samples/mesh" \
        --pendant-dir "$samples/pendants/hat" --output - --log-level error \
        < "$scratch/in.raw" > "$scratch/host.raw" 2> "$scratch/host.log" || true
      if grep -q "no-egl" "$scratch/element.log" "$scratch/host.log"; then
        echo "skipped: the renderer has no EGL display here"; exit 77
      fi
      cmp -s "$scratch/in.raw" "$scratch/element.raw" && fail "$format: the element drew nothing"
      cmp "$scratch/element.raw" "$scratch/host.raw" || fail "$format: element and avatar_host differ"
    done
    ;;
  missing)
    missing=/nonexistent/dir/libqx_avatar_rc_entry.so
    if gst-launch-1.0 videotestsrc num-buffers=1 ! qxavatar entry-library="$missing" ! fakesink \
         > "$scratch/out.txt" 2>&1; then
      fail "the pipeline ran without its entry library"
    fi
    grep -q "ERROR: .*$missing" "$scratch/out.txt" || fail "no error naming $missing: $(cat "$scratch/out.txt")"
    ;;
  bad_dirs)
    make_frames in.raw RGBA 64 48 5
    GST_DEBUG=qxavatar:4 GST_DEBUG_NO_COLOR=1 gst-launch-1.0 filesrc location="$scratch/in.raw" \
      ! rawvideoparse format=rgba width=64 height=48 framerate=30/1 \
      ! qxavatar model-dir=/nonexistent/model mesh-dir="$samples/mesh" \
      ! filesink location="$scratch/out.raw" > "$scratch/out.txt" 2>&1 \
      || fail "the pipeline stopped: $(cat "$scratch/out.txt")"
    grep -q "no-egl" "$scratch/out.txt" && { echo "skipped: no EGL display"; exit 77; }
    grep -q "WARNING: from element .*qxavatar0: .*/nonexistent/model/config.ini" "$scratch/out.txt" \
      || fail "no warning naming the model directory: $(cat "$scratch/out.txt")"
    grep -q "Got EOS" "$scratch/out.txt" || fail "no EOS"
    cmp "$scratch/in.raw" "$scratch/out.raw" || fail "frames changed"
    # The debug output shows each record on one line: its time, tag and
    # message together, no line of a time alone, no carriage return.
    time_re='[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}'
    grep -Eq "$time_re \|QX_AVATAR_RC\.QXAvatarRemoteEntryImpl\|.*confirm avatar" "$scratch/out.txt" \
      || fail "no record on one line: $(grep -m3 -A1 "QX_AVATAR_RC" "$scratch/out.txt")"
    if grep -Eq "$time_re\$" "$scratch/out.txt" || grep -q $'\r' "$scratch/out.txt"; then
      fail "records span lines: $(grep -m3 -E -A1 "$time_re\$" "$scratch/out.txt")"
    fi
    ;;
  installed)
    prefix="$scratch/prefix"
    cmake --install "$build" --prefix "$prefix" > "$scratch/install.log"
    plugin=$(find "$prefix" -name libgstqxavatar.so)
    [ -n "$plugin" ] || fail "no libgstqxavatar.so installed"
    plugin_dir=$(dirname "$plugin")
    [ "$(basename "$plugin_dir")" = gstreamer-1.0 ] || fail "plugin installed in $plugin_dir"
    [ -f "$plugin_dir/../libqx_avatar_rc_entry.so" ] || fail "no entry library beside $plugin_dir"
    export GST_PLUGIN_PATH_1_0="$plugin_dir" GST_REGISTRY_1_0="$scratch/registry.bin"
    gst-inspect-1.0 qxavatar > "$scratch/inspect.txt"
    entry=$(cd "$plugin_dir/.." && pwd)/libqx_avatar_rc_entry.so
    grep -q "Default: \"$entry\"" "$scratch/inspect.txt" \
      || fail "default entry-library is not $entry: $(grep -A2 entry-library "$scratch/inspect.txt")"
    make_frames in.raw RGBA 64 48 2
    gst-launch-1.0 -q filesrc location="$scratch/in.raw" \
      ! rawvideoparse format=rgba width=64 height=48 framerate=30/1 \
      ! qxavatar "${assets[@]}" ! filesink location="$scratch/out.raw" 2> "$scratch/out.txt" \
      || fail "the installed plugin did not run: $(cat "$scratch/out.txt")"
    grep -q "no-egl" "$scratch/out.txt" && { echo "skipped: no EGL display"; exit 77; }
    cmp -s "$scratch/in.raw" "$scratch/out.raw" && fail "the installed plugin drew nothing"
    ;;
  *) fail "unknown case $case_name" ;;
esac
echo "ok: $case_name"
