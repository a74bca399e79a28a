#!/usr/bin/env bash
# Installs the build tree into a scratch prefix and builds a host's CMake
# project against it (consumer/): find_package(qx_avatar_rc_entry) must give
# the header and the path of the installed library, and the host built that
# way loads that library and drives it.
#   cmake_package_test.sh BUILD_DIR C_COMPILER HAVE_RENDERER(1|0) [SANITIZERS]
# SANITIZERS is the build's QX_SANITIZE: the host is built with them too, as
# a sanitized library cannot be loaded otherwise.
set -euo pipefail
build="$1"
compiler="$2"
have_renderer="$3"
sanitizers="${4:-}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/qx_cmake_package_test.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
fail() { echo "cmake_package_test: $*" >&2; exit 1; }
# Runs a command with its output kept aside, shown only when it fails.
quiet() { "$@" >"$scratch/step.log" 2>&1 || { cat "$scratch/step.log" >&2; fail "failed: $*"; }; }

prefix="$scratch/prefix"
quiet cmake --install "$build" --prefix "$prefix"

flags=""
if [ -n "$sanitizers" ]; then
  flags="-fsanitize=$sanitizers"
  # The GL driver that the drawing renderer loads leaks at teardown, in a
  # module already unloaded when the leak check runs; that is not ours.
  export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
fi
quiet cmake -S "$here/consumer" -B "$scratch/consumer" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_COMPILER="$compiler" -DCMAKE_C_FLAGS="$flags" \
  -DTINY_HOST_SOURCE="$here/../host/tiny_host.c"
quiet cmake --build "$scratch/consumer"

{ read -r from_target; read -r from_variable; } <"$scratch/consumer/entry_library.txt"
[ "$from_target" = "$from_variable" ] ||
  fail "the target says $from_target, qx_avatar_rc_entry_LIBRARY $from_variable"
case "$from_target" in
  "$prefix"/*) ;;
  *) fail "the package points outside the installed tree: $from_target" ;;
esac
[ -f "$from_target" ] || fail "the package's library is not there: $from_target"

if [ "$have_renderer" != 1 ]; then
  echo "cmake_package_test: this build has no renderer; loading the library needs one"
  exit 77
fi
# A clean environment: nothing from the build tree may help the loader.
env -u LD_LIBRARY_PATH "$scratch/consumer/tiny_host" "$from_target" || fail "tiny_host failed"
echo "cmake_package_test: ok"
