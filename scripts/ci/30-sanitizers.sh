#!/usr/bin/env bash
# CI: the whole test suite under AddressSanitizer with UndefinedBehaviorSanitizer
# (clang 14, leaks detected, every report fatal), the stress suite under
# ThreadSanitizer (GCC: clang 14's shared TSan runtime does not start), and the
# instance lifetime test under valgrind on the normal build. Fails on any
# report. Stops by itself after 15 minutes at most.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"
if [ "${QX_SANITIZERS_TIMED:-}" != 1 ]; then
  QX_SANITIZERS_TIMED=1 exec timeout --kill-after=20 900 bash "${BASH_SOURCE[0]}" "$@"
fi
bash scripts/install_deps.sh scripts/packages/hardening.txt
jobs="${QX_JOBS:-$(nproc 2>/dev/null || echo 2)}"
# The sanitizer builds go beside build/ unless QX_BUILD_ROOT names another folder.
asan_build="${QX_BUILD_ROOT:-$root}/build-asan"
tsan_build="${QX_BUILD_ROOT:-$root}/build-tsan"

# Mesa's DRI driver keeps process-wide allocations referenced only from its
# own globals, and eglTerminate unloads it: LeakSanitizer, which runs at exit,
# then no longer sees those globals and reports the driver's blocks as leaks
# (with "<unknown module>" frames, which no suppression can match). Loading
# the driver ahead of time keeps it mapped to the end, so its blocks stay
# reachable and nothing needs suppressing. The sanitizer runtime must still
# come first among the preloaded libraries.
asan_runtime="$(clang++-14 -print-file-name=libclang_rt.asan-x86_64.so)"
asan_preload="$asan_runtime"
dri_driver="/usr/lib/$(gcc -print-multiarch)/dri/swrast_dri.so"
if [ -f "$dri_driver" ]; then asan_preload="$asan_preload:$dri_driver"; fi
# The same for Mesa's EGL library behind glvnd: libobs's OpenGL module (in
# the OBS filter's headless test) terminates its EGL display at shutdown,
# and glvnd then unloads the vendor library with blocks of its still held.
egl_vendor="/usr/lib/$(gcc -print-multiarch)/libEGL_mesa.so.0"
if [ -f "$egl_vendor" ]; then asan_preload="$asan_preload:$egl_vendor"; fi

echo "--- AddressSanitizer + UndefinedBehaviorSanitizer: whole suite"
mkdir -p "$asan_build"
CC=clang-14 CXX=clang++-14 cmake -S . -B "$asan_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQX_SANITIZE=address,undefined -DQX_WERROR="${QX_WERROR:-OFF}" \
  -DQX_SHARED_CORPUS_DIR="$(bash scripts/shared_corpus_dir.sh)" > "$asan_build/configure.log"
cmake --build "$asan_build" -j"$jobs"
# Left out: the checks of the release artefacts (RUNPATH, exports, an
# uninstrumented program linked against the installed tree), which a build
# that carries the sanitizer runtime cannot pass by design; the normal suite
# runs them.
LD_PRELOAD="$asan_preload" \
ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_string_checks=1 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir "$asan_build" --output-on-failure -j"$jobs" --timeout 600 \
    -E '^(artefact_.*|avatar_host_install|install_cmake_package|install_readme_host|SampleAssets.PassTheGltfValidator)$'

echo "--- ThreadSanitizer: stress suite"
mkdir -p "$tsan_build"
CC=gcc CXX=g++ cmake -S . -B "$tsan_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQX_SANITIZE=thread -DQX_WERROR="${QX_WERROR:-OFF}" > "$tsan_build/configure.log"
cmake --build "$tsan_build" -j"$jobs" --target stress_tests
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir "$tsan_build" -L stress --output-on-failure --timeout 600 --no-tests=error

echo "--- valgrind: instance lifetime on the normal build"
lifetime="build/tests/with_double/stress_tests"
if [ -x "$lifetime" ]; then
  valgrind --quiet --leak-check=full --show-leak-kinds=definite,indirect \
    --suppressions=tests/stress/valgrind.supp \
    --errors-for-leak-kinds=definite,indirect --error-exitcode=1 \
    "$lifetime" --gtest_filter='InstanceLifetime.*'
else
  echo "no normal build at build/ (scripts/test.sh makes it); valgrind step skipped"
fi
echo "sanitizers: no findings"
