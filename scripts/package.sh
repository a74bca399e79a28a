#!/usr/bin/env bash
# Builds the Debian binary packages into out/packages/ (the debug-symbol
# packages into out/packages/debug/, so that `apt-get install
# ./out/packages/*.deb` takes only what users run): installs the build
# dependencies (scripts/packages/packaging.txt), copies the tree's files
# (in a git checkout those git tracks and new ones it does not ignore; in a
# tree without git, such as an unpacked source archive, every file but the
# build and output folders) into a scratch folder, runs
# `dpkg-buildpackage -us -uc -b` there (it writes its results one folder
# up, which must not be the checkout's parent) and runs lintian on every
# package.
#   package.sh [--no-lintian]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
lintian=1
if [ "${1:-}" = "--no-lintian" ]; then lintian=0; fi
export LANG=C.UTF-8 LC_ALL=C.UTF-8

bash "$root/scripts/install_deps.sh" "$root/scripts/packages/packaging.txt"

out="$root/out/packages"
version="$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)"
work="$out/build"
rm -rf "$work"
mkdir -p "$work/qx-avatar-rc-entry-$version"
# The tree's files, NUL-separated, relative to the root.
tree_files() {
  if command -v git >/dev/null 2>&1 && git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git -C "$root" ls-files -z --cached --others --exclude-standard
  else
    # The same files as .gitignore leaves: no build folders, no output, no
    # editor swap files.
    (cd "$root" && find . \( -path './.git' -o -path './build*' -o -path './out' \) -prune -o \
      \( -type f -o -type l \) ! -name '*.swp' -printf '%P\0')
  fi
}
(cd "$root" && tree_files | tar --null -T - -cf -) | tar -xf - -C "$work/qx-avatar-rc-entry-$version"

jobs="$(nproc)"
if [ "$jobs" -gt 8 ]; then jobs=8; fi
(cd "$work/qx-avatar-rc-entry-$version" &&
  DEB_BUILD_OPTIONS="parallel=$jobs" dpkg-buildpackage -us -uc -b >"$work/build.log" 2>&1) ||
  { tail -n 60 "$work/build.log" >&2; echo "package.sh: dpkg-buildpackage failed; see $work/build.log" >&2; exit 1; }

# lintian reads the .changes with every package beside it, so it runs
# before the debug-symbol packages move to their own folder. Errors fail
# the build; the warnings that stay are explained in the README ("Debian
# packages").
lint_status=0
if [ "$lintian" -eq 1 ]; then
  lintian --fail-on error "$work"/*.changes || lint_status=$?
fi

debug="$out/debug"
rm -rf "$debug"
rm -f "$out"/*.deb "$out"/*.ddeb "$out"/*.changes "$out"/*.buildinfo
mkdir -p "$debug"
shopt -s nullglob
for symbols in "$work"/*-dbgsym_*.deb "$work"/*.ddeb; do mv "$symbols" "$debug"/; done
shopt -u nullglob
mv "$work"/*.deb "$work"/*.changes "$work"/*.buildinfo "$out"/
rm -rf "$work/qx-avatar-rc-entry-$version"
ls -1 "$out"/*.deb
exit "$lint_status"
