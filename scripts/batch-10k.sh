#!/usr/bin/env bash
# 10,000 databases through one `fcdb export -o DIR -j N`: the bundled samples,
# builder-made databases of every size up to 4 MiB and, one file in ten, a
# damaged file or no database at all (tests/cli/BatchSet.h). Checks that every
# good file was converted exactly (its CSV read back against the values it
# was made from), that every bad one was named with its refusal and nothing
# else was written or said; measures the peak memory (/usr/bin/time -v) with
# the first 1,000 files and with all 10,000, and the throughput in files and
# MiB per second. Not run by CI: it takes minutes and about 10 GB of disk.
#
#   scripts/batch-10k.sh                        into a new folder under /var/tmp
#   BATCH_DIR=/big/disk JOBS=8 scripts/batch-10k.sh
#   KEEP=1 scripts/batch-10k.sh                 keep the files afterwards
#   BATCH_DIR=DIR REUSE=1 scripts/batch-10k.sh  use the files made in DIR before (same FILES and SEED)
set -euo pipefail
cd "$(dirname "$0")/.."

files=${FILES:-10000}
jobs=${JOBS:-8}
seed=${SEED:-1}
build=build/default
work=${BATCH_DIR:-$(mktemp -d /var/tmp/fcdb-batch.XXXXXX)}
mkdir -p "$work"
[[ -n ${KEEP:-} ]] || trap 'rm -rf "$work"' EXIT

if [[ ! -x /usr/bin/time ]]; then
  echo "batch-10k: /usr/bin/time is needed (scripts/install-deps.sh bench)" >&2
  exit 1
fi
cmake --preset default >/dev/null
cmake --build "$build" -j6 --target fcdb fcdbfilter fcdb_batch >/dev/null

if [[ -n ${REUSE:-} && -d $work/in ]]; then
  echo "== the $files files made before in $work/in"
else
  echo "== making $files files in $work/in"
  start=$(date +%s)
  "$build/bin/fcdb_batch" make "$work/in" "$files" "$seed"
  echo "made in $(($(date +%s) - start)) s"
fi
mapfile -t names < <("$build/bin/fcdb_batch" list "$files")

counts=("$files")
((files > 1000)) && counts=(1000 "$files")
status=0
for n in "${counts[@]}"; do
  out="$work/out-$n"
  rm -rf "$out"
  echo "== fcdb export -o out-$n/ -j $jobs: $n files"
  (cd "$work/in" && /usr/bin/time -v -o "$work/time-$n" "$OLDPWD/$build/bin/fcdb" export --quiet -o "$out/" -j "$jobs" \
     "${names[@]:0:n}" 2>"$work/err-$n") || true
  bytes=$(cd "$work/in" && du -cb --apparent-size "${names[@]:0:n}" | tail -1 | cut -f1)
  wall=$(grep 'Elapsed (wall clock)' "$work/time-$n" | sed 's/.*: //')
  seconds=$(echo "$wall" | awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; print s }')
  rss=$(grep 'Maximum resident set size' "$work/time-$n" | sed 's/.*: //')
  awk -v n="$n" -v b="$bytes" -v s="$seconds" -v r="$rss" 'BEGIN {
    printf "%d files, %.1f MiB in %.2f s: %.0f files/s, %.1f MiB/s; peak RSS %.1f MiB\n",
           n, b / 1048576, s, n / s, b / 1048576 / s, r / 1024 }'
  grep -E 'User time|System time|Percent of CPU|Exit status' "$work/time-$n" | sed 's/^\t/  /'
  "$build/bin/fcdb_batch" check "$out" "$n" "" "$work/err-$n" "$seed" | tail -20 || status=1
done
exit $status
