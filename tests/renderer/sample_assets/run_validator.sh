#!/usr/bin/env bash
# Every file tools/sample_avatar writes passes the Khronos glTF validator (npm
# package gltf-validator, run with node):
#
#   run_validator.sh GENERATOR INSTALL_DIR SCRATCH_DIR
#
# The validator is installed once into INSTALL_DIR with npm. Exits 77 (the
# test is skipped) where node or npm is missing or the package cannot be
# installed (no registry); scripts/packages/optional/gltf_validator.txt names
# the Debian packages.
set -euo pipefail
generator="$1" install_dir="$2" scratch="$3"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
version=2.0.0-dev.3.10
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "skipped: node and npm are needed (scripts/packages/optional/gltf_validator.txt)"
  exit 77
fi
if [ ! -f "$install_dir/node_modules/gltf-validator/package.json" ] ||
   ! grep -q "\"version\": \"$version\"" "$install_dir/node_modules/gltf-validator/package.json"; then
  mkdir -p "$install_dir"
  if ! npm install --prefix "$install_dir" --no-audit --no-fund --no-save "gltf-validator@$version" >"$install_dir/npm.log" 2>&1; then
    echo "skipped: npm could not install gltf-validator@$version (see $install_dir/npm.log)"
    exit 77
  fi
fi
rm -rf "$scratch"
mkdir -p "$scratch/mesh" "$scratch/pendants/hat" "$scratch/pendants/glasses"
"$generator" "$scratch" >/dev/null
mapfile -t files < <(find "$scratch" -name '*.glb' -o -name '*.gltf' -o -name '*.vrm' | sort)
NODE_PATH="$install_dir/node_modules" node "$here/validate.js" "${files[@]}"
