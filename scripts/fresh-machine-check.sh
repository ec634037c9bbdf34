#!/usr/bin/env bash
# The README's quick start on a fresh machine: makes a minimal Debian 12 root
# (debootstrap --variant=minbase, from this machine's own apt mirror, plus
# git), copies a clean clone of HEAD into it, runs scripts/quickstart.sh
# there under chroot, and prints the first row of the converted sample as its
# last line. Needs root; takes a few minutes. Not part of CI.
#
#   scripts/fresh-machine-check.sh [WORK_DIR]      (default: a temporary folder)
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
[[ $(id -u) -eq 0 ]] || { echo "fresh-machine-check: run as root (debootstrap and chroot)" >&2; exit 1; }
"$top/scripts/install-deps.sh" fresh

work=${1:-$(mktemp -d /var/tmp/fcdb-fresh.XXXXXX)}
root="$work/root"
mkdir -p "$work"
mirror=$(awk '/^URIs:/ { print $2; exit }' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
mirror=${mirror:-http://deb.debian.org/debian}

cleanup() { umount "$root/proc" 2>/dev/null || true; }
trap cleanup EXIT

if [[ ! -x "$root/usr/bin/apt-get" ]]; then
  echo "== debootstrap bookworm from $mirror into $root"
  debootstrap --variant=minbase --include=git bookworm "$root" "$mirror" >"$work/debootstrap.log"
fi
# The chroot's apt sources are this machine's (the same mirror and suites).
cp /etc/apt/sources.list.d/debian.sources "$root/etc/apt/sources.list.d/" 2>/dev/null && rm -f "$root/etc/apt/sources.list"
cp /etc/resolv.conf "$root/etc/resolv.conf"
rm -rf "$root/src/fcdb"
mkdir -p "$root/src"
git clone -q --no-local "$top" "$root/src/fcdb"
echo "== cloned $(git -C "$root/src/fcdb" rev-parse --short HEAD); running scripts/quickstart.sh in the chroot"
mount -t proc proc "$root/proc"
chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
  bash -c 'cd /src/fcdb && scripts/quickstart.sh' | tee "$work/quickstart.log"
echo "== the first row of the converted sample:"
sed -n '/^-*+-/{n;p;q}' "$work/quickstart.log"
