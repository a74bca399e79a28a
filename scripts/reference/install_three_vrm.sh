#!/bin/bash
# Installs the VRM reference's npm packages (pinned) into a cache folder of
# the build tree, for the spring bone comparison test. Nothing is committed:
# the folder is made on demand and reused. Without Node, npm or the network
# it says why and exits 0; the comparison test then skips with that reason.
set -u
mkdir -p "${1:?usage: install_three_vrm.sh <cache dir>}"
cache="$(cd "$1" && pwd)"
three_version=0.180.0
three_vrm_version=3.5.5
reason="$cache/unavailable.txt"
rm -f "$reason"
# The script resolves the packages from beside it.
cp "$(dirname "$0")/three_vrm_springs.mjs" "$cache/"
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
    echo "node or npm is not installed (scripts/packages/tests.txt lists them)" | tee "$reason"
    exit 0
fi
stamp="$cache/installed-three-$three_version-three-vrm-$three_vrm_version"
if [ -f "$stamp" ]; then
    exit 0
fi
cd "$cache" || exit 0
[ -f package.json ] || echo '{"name": "qx-vrm-reference", "private": true, "type": "module"}' > package.json
if npm install --no-audit --no-fund --save-exact "three@$three_version" "@pixiv/three-vrm@$three_vrm_version" \
    > npm-install.log 2>&1; then
    touch "$stamp"
else
    echo "npm install three@$three_version @pixiv/three-vrm@$three_vrm_version failed (see $cache/npm-install.log)" |
        tee "$reason"
fi
exit 0
