#!/usr/bin/env bash
# Installs the build tree into a scratch prefix and uses it as a host team
# would: the files are where the layout says, a C program compiles against
# the installed header through pkg-config and loads the installed library,
# and the installed avatar_host finds the library on its own and draws.
#   install_test.sh BUILD_DIR HAVE_RENDERER(1|0) [SANITIZERS]
# SANITIZERS (e.g. "address,undefined") is the build's QX_SANITIZE: the C host
# is built with them too, as a sanitized library cannot be loaded otherwise.
set -euo pipefail
build="$1"
have_renderer="${2:-1}"
sanitizers="${3:-}"
prefix="$(mktemp -d "${TMPDIR:-/tmp}/qx_install_test.XXXXXX")"
trap 'rm -rf "$prefix"' EXIT
fail() { echo "install_test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1 || { cat "$prefix.log" >&2; rm -f "$prefix.log"; fail "cmake --install failed"; }
rm -f "$prefix.log"

pc="$(find "$prefix" -name qx_avatar_rc_entry.pc -path '*/pkgconfig/*' | head -n 1)"
[ -n "$pc" ] || fail "no qx_avatar_rc_entry.pc installed"
export PKG_CONFIG_PATH="$(dirname "$pc")"
entry="$(pkg-config --variable=entry_library qx_avatar_rc_entry)"
libdir="$(pkg-config --variable=libdir qx_avatar_rc_entry)"

for file in "$prefix/include/qx_avatar_rc_entry.h" "$prefix/bin/avatar_host" "$entry"; do
  [ -f "$file" ] || fail "missing after install: $file"
done
if [ "$have_renderer" != 1 ]; then
  echo "install_test: this build has no renderer; the rest needs one"
  exit 77
fi
[ -f "$libdir/libQX3DAvatar.so" ] || fail "missing after install: $libdir/libQX3DAvatar.so"
# (Tool output is held in variables: `readelf | grep -q` would fail under
# pipefail whenever grep stops reading early.)
# The entry library finds the renderer beside it, through RUNPATH $ORIGIN.
dynamic="$(readelf -d "$entry")"
grep -q 'RUNPATH.*\$ORIGIN' <<<"$dynamic" || fail "$entry has no RUNPATH \$ORIGIN"
# The link stub used to build the entry library must not be what got installed.
symbols="$(readelf -W --dyn-syms "$libdir/libQX3DAvatar.so")"
grep -q ' qx_avatar3d_render$' <<<"$symbols" ||
  fail "$libdir/libQX3DAvatar.so does not export the renderer functions"

sanitize_flags=()
if [ -n "$sanitizers" ]; then
  sanitize_flags=("-fsanitize=$sanitizers")
  # The GL driver that the drawing renderer loads leaks at teardown, in a
  # module already unloaded when the leak check runs; that is not ours.
  export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
fi
cc -std=c99 -Wall -Wextra -Werror "${sanitize_flags[@]}" $(pkg-config --cflags qx_avatar_rc_entry) \
   "$(dirname "$0")/tiny_host.c" -o "$prefix/tiny_host" -ldl
# A clean environment: nothing from the build tree may help the loader.
env -u LD_LIBRARY_PATH "$prefix/tiny_host" "$entry" || fail "tiny_host failed"

# The installed program, started from elsewhere, finds the installed library
# by itself and draws the installed sample avatar through the renderer that
# the library finds beside it.
samples="$prefix/share/qx_avatar_rc_entry/samples"
cd "$prefix"
env -u LD_LIBRARY_PATH "$prefix/bin/avatar_host" --model-dir "$samples/model" \
    --mesh-dir "$samples/mesh" --pendant-dir "$samples/pendants/hat" \
    --size 64x48 --frames 2 --output "$prefix/frames" --log-level error \
    >"$prefix/host.out" 2>&1 || { cat "$prefix/host.out" >&2; fail "installed avatar_host failed"; }
grep -q "2 frames rendered, 0 failed" "$prefix/host.out" ||
  { cat "$prefix/host.out" >&2; fail "installed avatar_host did not render"; }
[ -f "$prefix/frames/frame_000001.png" ] || fail "installed avatar_host wrote no frames"
# The drawing renderer starts its worker program from beside itself.
if [ -f "$build/lib/qx3d_render_worker" ]; then
  [ -x "$libdir/qx3d_render_worker" ] || fail "missing after install: $libdir/qx3d_render_worker"
  env -u LD_LIBRARY_PATH "$prefix/bin/avatar_host" --model-dir "$samples/model" --mesh-dir "$samples/mesh" \
      --size 64x48 --frames 1 --output none --log-level info >"$prefix/host_info.out" 2>&1 ||
    { cat "$prefix/host_info.out" >&2; fail "installed avatar_host failed at --log-level info"; }
  grep -q "drawing in render worker" "$prefix/host_info.out" ||
    { cat "$prefix/host_info.out" >&2; fail "the installed renderer drew without its worker"; }
fi
echo "install_test: ok"
