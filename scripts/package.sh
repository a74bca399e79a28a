#!/usr/bin/env bash
# Builds the Debian binary packages into out/packages/: installs the build
# dependencies (scripts/packages/packaging.txt), copies the tree's files
# (those git tracks and new ones it does not ignore) into a scratch folder,
# runs `dpkg-buildpackage -us -uc -b` there (it writes its results one
# folder up, which must not be the checkout's parent) and runs lintian on
# every package.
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
(cd "$root" && git ls-files -z --cached --others --exclude-standard |
  tar --null -T - -cf -) | tar -xf - -C "$work/qx-avatar-rc-entry-$version"

jobs="$(nproc)"
if [ "$jobs" -gt 8 ]; then jobs=8; fi
(cd "$work/qx-avatar-rc-entry-$version" &&
  DEB_BUILD_OPTIONS="parallel=$jobs" dpkg-buildpackage -us -uc -b >"$work/build.log" 2>&1) ||
  { tail -n 60 "$work/build.log" >&2; echo "package.sh: dpkg-buildpackage failed; see $work/build.log" >&2; exit 1; }

rm -f "$out"/*.deb "$out"/*.ddeb "$out"/*.changes "$out"/*.buildinfo
mv "$work"/*.deb "$work"/*.changes "$work"/*.buildinfo "$out"/
mv "$work"/*.ddeb "$out"/ 2>/dev/null || true
rm -rf "$work/qx-avatar-rc-entry-$version"
ls -1 "$out"/*.deb

if [ "$lintian" -eq 1 ]; then
  # Errors fail the build; the warnings that stay are explained in the
  # README ("Debian packages").
  lintian --fail-on error "$out"/*.changes
fi
