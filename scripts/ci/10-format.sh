#!/usr/bin/env bash
# CI: every C and C++ file of the tree is formatted as the committed
# .clang-format files say (the nearest one above each file). Fails naming the
# files that are not, with the command that formats them. Build folders
# (/build*/, /out/) are not the tree's and are left out.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
bash "$root/scripts/install_deps.sh" "$root/scripts/packages/format.txt"
cd "$root"
mapfile -t files < <(find . \( -path './build*' -o -path ./out -o -path ./.git \) -prune -o \
  -type f \( -name '*.c' -o -name '*.cc' -o -name '*.cpp' -o -name '*.h' -o -name '*.hpp' \) \
  -print | sed 's|^\./||' | LC_ALL=C sort)
unformatted=()
for file in "${files[@]}"; do
  if ! clang-format-14 --dry-run --Werror "$file" >/dev/null 2>&1; then unformatted+=("$file"); fi
done
if [ "${#unformatted[@]}" -gt 0 ]; then
  printf 'not formatted: %s\n' "${unformatted[@]}"
  echo "format them with: clang-format-14 -i ${unformatted[*]}"
  exit 1
fi
echo "formatting: ${#files[@]} files as .clang-format says"
