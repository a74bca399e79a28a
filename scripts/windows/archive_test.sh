#!/usr/bin/env bash
# The Windows archive as a user gets it: unpacks the zip that package.sh
# made, checks that it holds what its README names, and runs avatar_host's
# Wine suite (tests/host/windows_host_test.sh) on the unpacked
# avatar_host.exe with its DLLs and samples, not the build's.
#
#   bash scripts/windows/archive_test.sh ZIP [BUILD_DIR]     (default: build-win/)
#
# BUILD_DIR gives only the suite's stand-in ffmpeg.exe and ffprobe.exe. The
# frames are compared with the Linux build's avatar_host's
# (QX_LINUX_AVATAR_HOST, by default build/bin/avatar_host) when it is there.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
zip_file="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
build="$(cd "${2:-$root/build-win}" && pwd)"

source "$here/wine_prefix.sh"

unpacked="$scratch/unpacked"
mkdir -p "$unpacked"
(cd "$unpacked" && unzip -q "$zip_file")
top="$(find "$unpacked" -mindepth 1 -maxdepth 1)"
[ "$(printf '%s\n' "$top" | wc -l)" -eq 1 ] && [ -d "$top" ] ||
  { echo "archive_test: the archive is not one folder" >&2; exit 1; }
for file in qx_avatar_rc_entry.dll QX3DAvatar.dll avatar_host.exe README.txt \
            include/qx_avatar_rc_entry.h samples/model/config.ini samples/mesh/sample_avatar.glb \
            samples/pendants/hat/params.json samples/pendants/glasses/params.json; do
  [ -f "$top/$file" ] || { echo "archive_test: no $file in the archive" >&2; exit 1; }
done
echo "== avatar_host from the unpacked archive"
corpus="$(bash "$root/scripts/shared_corpus_dir.sh")"
# The archive of a non-drawing build (QX_WINDOWS_DRAWING=OFF) hands frames back.
[ "${QX_WINDOWS_DRAWING:-ON}" != OFF ] || export QX_HOST_TEST_DRAWS=0
bash "$root/tests/host/windows_host_test.sh" "$wine" "$top/avatar_host.exe" "$top" \
  "$build/tests/host/fake_ffmpeg" "${QX_LINUX_AVATAR_HOST:-$root/build/bin/avatar_host}" "${corpus:+$corpus/gltf}"
