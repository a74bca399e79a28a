#!/usr/bin/env bash
# The README's host, as a reader takes it: its C example saved as my_host.c
# and its CMake snippet as CMakeLists.txt beside it, exactly as the README
# has them, built against the installed tree and run on the installed
# samples; it must draw its 30 frames.
#   readme_host_test.sh BUILD_DIR SOURCE_DIR C_COMPILER HAVE_RENDERER(1|0) [SANITIZERS]
# SANITIZERS is the build's QX_SANITIZE: the host is built with them too, as
# a sanitized library cannot be loaded otherwise.
set -euo pipefail
build="$1"
source_dir="$2"
compiler="$3"
have_renderer="$4"
sanitizers="${5:-}"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/qx_readme_host_test.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
fail() { echo "readme_host_test: $*" >&2; exit 1; }
quiet() { "$@" >"$scratch/step.log" 2>&1 || { cat "$scratch/step.log" >&2; fail "failed: $*"; }; }

# The fenced block of the README that opens with the line ```LANGUAGE (the first one).
readme_block() {
  awk -v fence='```'"$1" '
    !inside && $0 == fence { inside = 1; next }
    inside && $0 == "```" { exit }
    inside { print }' "$source_dir/README.md"
}
project="$scratch/my_host"
mkdir -p "$project"
readme_block c >"$project/my_host.c"
readme_block cmake >"$project/CMakeLists.txt"
grep -q 'int main' "$project/my_host.c" || fail "the README's C example has no main()"
grep -q 'add_executable(my_host my_host.c)' "$project/CMakeLists.txt" ||
  fail "the README's CMake snippet does not build my_host.c"

prefix="$scratch/prefix"
quiet cmake --install "$build" --prefix "$prefix"
flags="-Wall -Wextra -Werror"
if [ -n "$sanitizers" ]; then
  flags="$flags -fsanitize=$sanitizers"
  # The GL driver that the drawing renderer loads leaks at teardown, in a
  # module already unloaded when the leak check runs; that is not ours.
  export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
fi
quiet cmake -S "$project" -B "$project/build" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_COMPILER="$compiler" -DCMAKE_C_FLAGS="$flags"
quiet cmake --build "$project/build"

if [ "$have_renderer" != 1 ]; then
  echo "readme_host_test: this build has no renderer; drawing needs one"
  exit 77
fi
samples="$prefix/share/qx_avatar_rc_entry/samples"
# A clean environment: nothing from the build tree may help the loader.
output="$(env -u LD_LIBRARY_PATH "$project/build/my_host" "$samples/model" "$samples/mesh" \
          "$samples/pendants/hat" 2>&1)" || { echo "$output" >&2; fail "my_host failed"; }
[ "$output" = "my_host: 30 frames drawn" ] || { echo "$output" >&2; fail "my_host said something else"; }
echo "readme_host_test: ok"
