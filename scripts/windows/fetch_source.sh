#!/usr/bin/env bash
# Fetches and unpacks one Debian source package with the ordinary apt client:
#
#   fetch_source.sh WORK_DIR SOURCE_PACKAGE      (for example libjsoncpp)
#
# apt runs with a private configuration under WORK_DIR/apt: a deb-src twin
# of every archive the machine already uses, with its own package lists, so
# the machine's apt setup is neither needed nor changed. The unpacked tree
# (Debian's patches applied) is printed on standard output.
set -euo pipefail
work="$1"
package="$2"
apt_dir="$work/apt"
mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" \
         "$work/src"

# The deb-src entries: every "deb" line and every deb822 "Types: deb" stanza
# of the machine's sources, as source entries.
if [ ! -e "$apt_dir/lists/.updated" ]; then
  : > "$apt_dir/sources.list"
  if [ -f /etc/apt/sources.list ]; then
    sed -n -e 's/^[[:space:]]*deb[[:space:]]/deb-src /p' /etc/apt/sources.list >> "$apt_dir/sources.list"
  fi
  rm -f "$apt_dir/sources.list.d/"*
  for f in /etc/apt/sources.list.d/*.list; do
    [ -e "$f" ] || continue
    sed -n -e 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" >> "$apt_dir/sources.list"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -e "$f" ] || continue
    sed -e 's/^Types:.*/Types: deb-src/' "$f" > "$apt_dir/sources.list.d/$(basename "$f")"
  done
fi

apt_options=(
  -o "Dir::Etc::SourceList=$apt_dir/sources.list"
  -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
  -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::Cache=$apt_dir/cache"
  -o "Debug::NoLocking=1"
  -o "APT::Sandbox::User=$(id -un)"
  -qq)

if [ ! -e "$apt_dir/lists/.updated" ]; then
  apt-get "${apt_options[@]}" update >&2
  touch "$apt_dir/lists/.updated"
fi

cd "$work/src"
# dpkg-source unpacks into SOURCE_PACKAGE-UPSTREAM_VERSION.
unpacked() { find . -maxdepth 1 -mindepth 1 -type d -name "${package}-*" | sort | head -n 1; }
existing=$(unpacked)
if [ -z "$existing" ]; then
  apt-get "${apt_options[@]}" source "$package" >&2
  existing=$(unpacked)
fi
[ -n "$existing" ] || { echo "fetch_source.sh: no unpacked tree for $package" >&2; exit 1; }
echo "$work/src/${existing#./}"
