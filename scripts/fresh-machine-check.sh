#!/usr/bin/env bash
# The README's quick start on a fresh machine: makes a minimal Debian 12 root
# (mmdebstrap --variant=apt, from this machine's own apt sources), copies a
# clean clone of HEAD into it, runs scripts/quickstart.sh there under chroot,
# holds the table it prints to the one in the README, and prints the first
# row of that table as its last line. Needs root and the package sources;
# takes a few minutes. scripts/test-all.sh runs it beside its other steps.
#
#   scripts/fresh-machine-check.sh [WORK_DIR]   (default: a temporary folder)
#   scripts/fresh-machine-check.sh --can-run    exit 0 if it can run here, else
#                                               say why not and exit 1
#
# Whatever happens (a failure, an interruption), the root is taken down on
# exit: the processes running in it are ended, what is mounted in it is
# unmounted, and it is removed (WORK_DIR itself too when it was made here).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"

# This machine's apt sources: the chroot gets the same mirror and suites.
sources=""
for f in /etc/apt/sources.list.d/debian.sources /etc/apt/sources.list; do
  if [[ -s $f ]] && grep -Eq '^[[:space:]]*(URIs:|deb )' "$f"; then sources=$f; break; fi
done
mirror_uri() {
  if [[ -n $sources ]]; then
    awk '/^[[:space:]]*URIs:/ { print $2; exit } /^[[:space:]]*deb / { for (i = 2; i <= NF; i++) if ($i ~ /:\/\//) { print $i; exit } }' "$sources"
  else
    echo http://deb.debian.org/debian
  fi
}

# Whether the check can run here: root, and the mirror answers.
why_not() {
  [[ $(id -u) -eq 0 ]] || { echo "not root (mmdebstrap and chroot need root)"; return; }
  local uri host port
  uri=$(mirror_uri)
  host=${uri#*://}; host=${host%%/*}
  case $uri in https://*) port=443 ;; *) port=80 ;; esac
  [[ $host == *:* ]] && { port=${host##*:}; host=${host%:*}; }
  timeout 15 bash -c "exec 3<>/dev/tcp/$host/$port" 2>/dev/null ||
    { echo "the package sources ($uri) cannot be reached"; return; }
}

if [[ ${1:-} == --can-run ]]; then
  reason=$(why_not)
  [[ -z $reason ]] || { echo "$reason"; exit 1; }
  exit 0
fi
reason=$(why_not)
[[ -z $reason ]] || { echo "fresh-machine-check: cannot run: $reason" >&2; exit 1; }

# The table the README says the quick start prints.
expected=$(awk '/^The first prints:/ { seen = 1; next }
                seen && /^```/ { if (inside) exit; inside = 1; next }
                inside { print }' "$top/README.md")
[[ -n $expected ]] || { echo "fresh-machine-check: no table after \"The first prints:\" in README.md" >&2; exit 1; }

"$top/scripts/install-deps.sh" fresh

if [[ -n ${1:-} ]]; then
  work=$1; made_work=""
  mkdir -p "$work"; work=$(cd "$work" && pwd)
else
  work=$(mktemp -d /var/tmp/fcdb-fresh.XXXXXX); made_work=1
fi
root="$work/root"
child=""

# Ends what runs in the root, unmounts what is mounted in it (deepest first)
# and removes it; never follows a mount out of it.
in_root() {   # the processes whose root is in the chroot
  local p r
  for p in /proc/[0-9]*; do
    r=$(readlink "$p/root" 2>/dev/null) || continue
    [[ $r == "$root" || $r == "$root"/* ]] && echo "${p#/proc/}"
  done
}
cleanup() {
  local rc=$? pids mnt
  trap - EXIT INT TERM HUP
  set +e   # take down all that can be, whatever fails
  [[ -z $child ]] || { kill -TERM "$child" 2>/dev/null; wait "$child" 2>/dev/null; }
  pids=$(in_root)
  if [[ -n $pids ]]; then
    kill -TERM $pids 2>/dev/null; sleep 2
    pids=$(in_root); [[ -z $pids ]] || { kill -KILL $pids 2>/dev/null; sleep 1; }
  fi
  while read -r mnt; do
    umount "$mnt" 2>/dev/null || umount -l "$mnt" 2>/dev/null || echo "fresh-machine-check: could not unmount $mnt" >&2
  done < <(awk -v r="$root" '$2 == r || index($2, r "/") == 1 { print $2 }' /proc/self/mounts | sort -r)
  if awk -v r="$root" '$2 == r || index($2, r "/") == 1 { found = 1 } END { exit !found }' /proc/self/mounts; then
    echo "fresh-machine-check: something is still mounted under $root: left in place" >&2
  else
    rm -rf --one-file-system "$root"
    [[ -z $made_work ]] || rm -rf --one-file-system "$work"
  fi
  exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# Runs a command as a child and waits for it, so that a signal is acted on at
# once (bash runs a trap only between commands, or while it waits).
run() { "$@" & child=$!; local rc=0; wait "$child" || rc=$?; child=""; return "$rc"; }

rm -rf --one-file-system "$root"
echo "== mmdebstrap --variant=apt bookworm from $(mirror_uri) into $root"
run mmdebstrap --variant=apt --quiet bookworm "$root" ${sources:+"$sources"}
cp /etc/resolv.conf "$root/etc/resolv.conf"
made=$SECONDS

mkdir -p "$root/src"
run git clone -q --no-local "$top" "$root/src/fcdb"
echo "== root made in ${made} s; cloned $(git -C "$root/src/fcdb" rev-parse --short HEAD); running scripts/quickstart.sh in the chroot"
mount -t proc proc "$root/proc"
run chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
  bash -c 'cd /src/fcdb && scripts/quickstart.sh </dev/null' >"$work/quickstart.log" 2>&1 ||
  { cat "$work/quickstart.log"; echo "fresh-machine-check: FAILED: scripts/quickstart.sh in the chroot" >&2; exit 1; }
cat "$work/quickstart.log"
echo "== the quick start took $((SECONDS - made)) s"

# The quick start ends with the table: its last lines are the README's.
got=$(tail -n "$(wc -l <<<"$expected")" "$work/quickstart.log")
if [[ $got != "$expected" ]]; then
  echo "fresh-machine-check: FAILED: the table differs from the README's:" >&2
  diff <(echo "$expected") <(echo "$got") >&2 || true
  exit 1
fi
echo "== the table is the README's; its first row:"
sed -n '3p' <<<"$expected"
