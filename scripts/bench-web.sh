#!/usr/bin/env bash
# The browser app's conversion speed beside the native fcdb's, on the 4 MiB
# short-record benchmark database (a benchmark, not a test):
#   page    node web/tests/bench.js: the site in headless Chromium, from
#           pressing Save to the finished download, best of RUNS
#   native  fcdb export of the bench build to a file, best of RUNS
#
#   scripts/bench-web.sh [-r RUNS] [-f FORMAT] [DB]
#
# Needs the web preset built (build/web/site, build/web/web/npm) and the
# bench preset (build/bench/bin/fcdb, make_bench_db). DB: a benchmark
# database name (make_bench_db --list), default short-v3.
set -euo pipefail
export LC_ALL=C
root=$(cd "$(dirname "$0")/.." && pwd)
runs=5
format=csv
while getopts "r:f:h" opt; do
  case $opt in
    r) runs=$OPTARG ;;
    f) format=$OPTARG ;;
    *) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
db=${1:-short-v3}
bench=$root/build/bench
web=$root/build/web
for need in "$bench/bin/fcdb" "$bench/bin/make_bench_db" "$web/site/index.html" "$web/web/npm/node_modules"; do
  [[ -e $need ]] || { echo "bench-web: $need is missing (cmake --build --preset bench / --preset web)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bench/bin/make_bench_db" "$db" "$work/$db.FOL"
size=$(stat -c %s "$work/$db.FOL")

best=
for ((i = 0; i < runs; ++i)); do
  start=$(date +%s%N)
  "$bench/bin/fcdb" export -f "$format" --force -o "$work/out.$format" "$work/$db.FOL"
  ms=$(( ($(date +%s%N) - start) / 1000000 ))
  [[ -z $best || $ms -lt $best ]] && best=$ms
done
awk -v ms="$best" -v size="$size" -v db="$db" -v f="$format" \
  'BEGIN { mib = size / 1048576; printf "native fcdb export -f %s %s: best %d ms, %.1f ms per MiB\n", f, db, ms, ms / mib }'

NODE_PATH=$web/web/npm/node_modules node "$root/web/tests/bench.js" "$web/site" "$work/$db.FOL" "$format" "$runs"
