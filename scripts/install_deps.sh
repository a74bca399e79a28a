#!/usr/bin/env bash
# Installs Debian packages from lists, one package a line ('#' starts a
# comment). Idempotent: packages already installed are left alone, and the
# package index is refreshed only when something is missing.
#
#   install_deps.sh [--list] [LIST...]
#
# A LIST is a file, or the name of one in scripts/packages/ without its .txt
# ("build", "renderer", ...). No LIST: every list in scripts/packages/.
# --list prints the packages, one a line, and installs nothing.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
print_only=0
if [ "${1:-}" = "--list" ]; then print_only=1; shift; fi
lists=()
for list in "$@"; do
  if [ -f "$list" ]; then lists+=("$list"); else lists+=("$here/packages/$list.txt"); fi
done
if [ ${#lists[@]} -eq 0 ]; then lists=("$here"/packages/*.txt); fi

wanted=$(sed -e 's/#.*//' "${lists[@]}" | tr -s ' \t' '\n' | sed '/^$/d' | sort -u)
if [ "$print_only" -eq 1 ]; then printf '%s\n' $wanted; exit 0; fi
# A name that an installed package provides counts as installed (a Node.js
# whose package brings npm provides npm, and conflicts with Debian's own).
provided=" $(dpkg-query -W -f='${db:Status-Abbrev} ${Provides}\n' 2>/dev/null |
  sed -n 's/^ii *//p' | tr ',' '\n' | sed 's/(.*)//; s/:any//' | tr -s ' \n' ' ') "
missing=()
for pkg in $wanted; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' &&
    [[ "$provided" != *" $pkg "* ]]; then
    missing+=("$pkg")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then exit 0; fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "installing: ${missing[*]}"
# Another install running at the same time holds dpkg's lock: wait for it.
wait_lock=(-o DPkg::Lock::Timeout=600)
$SUDO apt-get "${wait_lock[@]}" update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get "${wait_lock[@]}" install -y -qq --no-install-recommends "${missing[@]}"
