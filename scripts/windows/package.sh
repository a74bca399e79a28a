#!/usr/bin/env bash
# Puts the cross build's DLLs, avatar_host.exe, the public header, the
# samples and a short README into one zip archive:
#
#   bash scripts/windows/package.sh [BUILD_DIR]     (default: build-win/)
#
# gives out/windows/qx_avatar_rc_entry-VERSION-win64.zip, whose one folder
# holds the programs and DLLs side by side (avatar_host.exe loads the entry
# library beside itself), include/ and samples/. The README's lines end in
# CRLF, for Windows' editors. scripts/windows/archive_test.sh runs the host's
# tests from the unpacked archive.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$(cd "${1:-$root/build-win}" && pwd)"
version="$(sed -n 's/^project(qx_avatar_rc_entry VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
[ -n "$version" ] || { echo "package.sh: no project version in CMakeLists.txt" >&2; exit 1; }
name="qx_avatar_rc_entry-$version-win64"
out="$root/out/windows"

for file in qx_avatar_rc_entry.dll QX3DAvatar.dll avatar_host.exe; do
  [ -f "$build/bin/$file" ] || { echo "package.sh: no $build/bin/$file; run cross_build.sh" >&2; exit 1; }
done
mkdir -p "$out"
stage="$(mktemp -d "$out/stage.XXXXXX")"
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/$name/include"
cp "$build/bin/qx_avatar_rc_entry.dll" "$build/bin/QX3DAvatar.dll" "$build/bin/avatar_host.exe" \
   "$stage/$name/"
# Without their debug sections (the build's copies keep them): a tenth of
# the size.
x86_64-w64-mingw32-strip --strip-debug "$stage/$name"/*.dll "$stage/$name"/*.exe
cp "$root/include/qx_avatar_rc_entry.h" "$stage/$name/include/"
cp -r "$root/samples" "$stage/$name/samples"
sed 's/$/\r/' "$here/archive_readme.txt" >"$stage/$name/README.txt"

# Files in a fixed order with the time of the version's commit, so the same
# tree gives the same archive.
stamp="$(git -C "$root" log -1 --format=%cI 2>/dev/null || date -u +%FT%TZ)"
find "$stage/$name" -exec touch -d "$stamp" {} +
rm -f "$out/$name.zip"
(cd "$stage" && find "$name" -type f | LC_ALL=C sort | zip -q -X -D "$out/$name.zip" -@)
echo "$out/$name.zip"
