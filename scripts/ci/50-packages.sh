#!/usr/bin/env bash
# CI: builds the Debian packages (scripts/package.sh, lintian included),
# makes a fresh minimal Debian 12 root with debootstrap, installs the
# packages there with `apt-get install ./...`, runs the installed-tree
# checks (scripts/packages_installed_checks.sh), purges the packages and
# checks that no file of theirs is left. Nothing is installed into this
# machine's own /usr beyond scripts/packages/packaging.txt. Needs root (for
# debootstrap and chroot; it runs itself through sudo otherwise) and
# deb.debian.org. Stops by itself after 12 minutes at most.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
if [ "$(id -u)" -ne 0 ]; then exec sudo --preserve-env=TMPDIR,QX_DEBIAN_MIRROR bash "$0" "$@"; fi
if [ -z "${QX_PACKAGES_STEP_TIMED:-}" ]; then
  QX_PACKAGES_STEP_TIMED=1 exec timeout --kill-after=20 720 bash "$0" "$@"
fi
export LANG=C.UTF-8 LC_ALL=C.UTF-8
mirror="${QX_DEBIAN_MIRROR:-http://deb.debian.org/debian}"
fail() { echo "50-packages: $*" >&2; exit 1; }

bash "$root/scripts/package.sh"
# Exactly what a user's `apt-get install ./out/packages/*.deb` takes: the
# debug-symbol packages are in out/packages/debug/, beyond that glob.
mapfile -t debs < <(ls "$root"/out/packages/*.deb)
for deb in "${debs[@]}"; do
  case "$deb" in *-dbgsym_*) fail "a debug-symbol package is among the packages to install: $deb" ;; esac
done
packages=()
for deb in "${debs[@]}"; do packages+=("$(dpkg-deb -f "$deb" Package)"); done

scratch="$(mktemp -d "${TMPDIR:-/tmp}/qx_packages_root.XXXXXX")"
chroot_dir="$scratch/root"
cleanup() {
  for mount_point in "$chroot_dir/dev/shm" "$chroot_dir/proc"; do
    if mountpoint -q "$mount_point" 2>/dev/null; then umount "$mount_point"; fi
  done
  rm -rf --one-file-system "$scratch"
}
trap cleanup EXIT

echo "50-packages: debootstrap bookworm (minbase) from $mirror"
debootstrap --variant=minbase bookworm "$chroot_dir" "$mirror" >"$scratch/debootstrap.log" 2>&1 ||
  { tail -n 30 "$scratch/debootstrap.log" >&2; fail "debootstrap failed"; }
mount -t proc proc "$chroot_dir/proc"
mkdir -p "$chroot_dir/dev/shm"
mount -t tmpfs tmpfs "$chroot_dir/dev/shm"
cp /etc/resolv.conf "$chroot_dir/etc/resolv.conf"

in_root() {
  chroot "$chroot_dir" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin \
    LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"
}
quiet() { "$@" >"$scratch/step.log" 2>&1 || { tail -n 40 "$scratch/step.log" >&2; fail "failed: $*"; }; }

# What the checks use: GStreamer's tools and test source, a compiler,
# CMake and pkg-config.
quiet in_root apt-get update -qq
quiet in_root apt-get install -y -qq --no-install-recommends \
  gstreamer1.0-tools gstreamer1.0-plugins-base cmake make gcc libc6-dev pkg-config

# The check of what is left: the root's files before the packages come.
listing() {
  (cd "$chroot_dir" && find . -xdev \( -path ./proc -o -path ./dev -o -path ./tmp -o -path ./root \
     -o -path ./var/cache -o -path ./var/lib/apt/lists -o -path ./var/log \) -prune -o -print | sort)
}

mkdir -p "$chroot_dir/tmp/qx/debs" "$chroot_dir/tmp/qx/consumers"
cp "${debs[@]}" "$chroot_dir/tmp/qx/debs/"
cp -r "$root/tests/install/consumer" "$chroot_dir/tmp/qx/consumers/"
cp "$root/tests/host/tiny_host.c" "$chroot_dir/tmp/qx/consumers/"
awk '!inside && $0 == "```c" { inside = 1; next }
     inside && $0 == "```" { exit }
     inside { print }' "$root/README.md" >"$chroot_dir/tmp/qx/consumers/my_host.c"
cp "$root/scripts/packages_installed_checks.sh" "$chroot_dir/tmp/qx/"

# Twice: the first install brings the packages' dependencies, which the
# purge keeps; the root's listing after that purge is what the second purge
# must give back exactly. After each purge no file of the packages' lists,
# nor anything named after them (byte code, caches), may be left.
ours_left() {
  for deb in "${debs[@]}"; do
    dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\.||' | grep -v '/$' | while read -r path; do
      if [ -e "$chroot_dir$path" ] || [ -L "$chroot_dir$path" ]; then echo "$path"; fi
    done
  done
  find "$chroot_dir" -xdev \( -path "$chroot_dir/tmp" -o -path "$chroot_dir/proc" \) -prune -o \
    \( -iname '*qx_avatar*' -o -iname '*qxavatar*' -o -iname '*qx-avatar*' -o -iname '*qx3d*' \
       -o -iname '*qx_entry*' -o -iname '*qx-entry*' -o -name 'avatar_host*' \) -print |
    sed "s|^$chroot_dir||"
}
purge_and_check() {
  quiet in_root apt-get purge -y -qq "${packages[@]}"
  for package in "${packages[@]}"; do
    status="$(in_root dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)"
    case "$status" in
      ""|"unknown ok not-installed") ;;
      *) fail "$package is still known to dpkg after the purge: $status" ;;
    esac
  done
  left="$(ours_left)"
  [ -z "$left" ] || { echo "$left" >&2; fail "the purge left these behind"; }
}
quiet in_root sh -c 'cd /tmp/qx/debs && apt-get install -y -qq ./*.deb'
purge_and_check
listing >"$scratch/before.txt"
quiet in_root sh -c 'cd /tmp/qx/debs && apt-get install -y -qq ./*.deb'
echo "50-packages: installed ${packages[*]}"

in_root bash /tmp/qx/packages_installed_checks.sh /tmp/qx/consumers ||
  fail "the installed packages failed their checks"

purge_and_check
listing >"$scratch/after.txt"
if ! diff -u "$scratch/before.txt" "$scratch/after.txt" >"$scratch/left.txt"; then
  cat "$scratch/left.txt" >&2
  fail "the purge left files behind or removed others"
fi
echo "50-packages: purged; nothing of the packages is left"
echo "50-packages: ok"
