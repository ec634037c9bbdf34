#!/usr/bin/env bash
# Instruction counts of one whole conversion (open, section, every record) of
# each benchmark database, under valgrind's callgrind: stable where timings
# are not. Only what runs inside the conversion is counted (the database is
# built outside it), and the host's share is counted apart:
#   io      the in-memory host's read and seek routines (MemHostIo, memcpy included)
#   out     the benchmark's output routines (they only take note of their arguments)
#   filter  everything else: the filter alone
# and, for comparison, one floor pass (512-byte host reads, h = h * 31 + byte
# for every byte) over the same file.
#
#   scripts/callgrind.sh [-b BUILD_DIR] [-o OUT_DIR] [-j JOBS] [DB...]
#
# BUILD_DIR holds bin/convert_once (default: build/bench, the `bench` preset;
# configure with -DFCDB_BENCH=ON). DB defaults to every benchmark database.
# The callgrind files stay in OUT_DIR (default: BUILD_DIR/callgrind) for
# callgrind_annotate.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/bench
out=
jobs=6
while getopts "b:o:j:h" opt; do
  case $opt in
    b) build=$OPTARG ;;
    o) out=$OPTARG ;;
    j) jobs=$OPTARG ;;
    *) sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//'; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
driver=$build/bin/convert_once
[[ -x $driver ]] || { echo "no $driver: configure with -DFCDB_BENCH=ON and build convert_once" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "valgrind is not installed (apt-get install valgrind)" >&2; exit 1; }
out=${out:-$build/callgrind}
mkdir -p "$out"
if (($# == 0)); then mapfile -t dbs < <("$driver" --list); else dbs=("$@"); fi

# One callgrind run: $1 = convert|floor, $2 = database.
run() {
  local what=$1 db=$2 toggle=fcdb_bench_convert_once flag=
  if [[ $what == floor ]]; then toggle=fcdb_bench_floor_once; flag=--floor; fi
  valgrind --tool=callgrind --toggle-collect=$toggle --callgrind-out-file="$out/$what.$db.out" \
    "$driver" $flag "$db" >"$out/$what.$db.txt" 2>"$out/$what.$db.log" ||
    { echo "callgrind failed for $what $db, see $out/$what.$db.log" >&2; return 1; }
}
export -f run
export driver out
printf "%s\n" "${dbs[@]}" | sed 's/^/convert /; p; s/^convert /floor /' |
  xargs -r -P "$jobs" -L 1 bash -c 'run "$0" "$1"'

. "$root/scripts/callgrind-costs.sh"

printf '%-10s %9s %8s | %8s %8s %8s %8s | %8s %8s\n' database bytes records filter io out total floor ratio
printf '%-10s %9s %8s | %8s %8s %8s %8s | %8s %8s\n' "" "" "" "Ir/byte" "Ir/byte" "Ir/byte" "Ir/byte" "Ir/byte" "x floor"
for db in "${dbs[@]}"; do
  bytes=$(sed -n 's/.* bytes=\([0-9]*\).*/\1/p' "$out/convert.$db.txt")
  records=$(sed -n 's/.* records=\([0-9]*\).*/\1/p' "$out/convert.$db.txt")
  f=$out/convert.$db.out
  total=$(cg_inclusive "$f" '^fcdb_bench_convert_once$')
  io=$(cg_inclusive "$f" '^fcdb::test::MemHostIo::(readThunk|seekThunk)\(')
  sink=$(cg_inclusive "$f" '^fcdb::bench::sink::')
  floor=$(cg_inclusive "$out/floor.$db.out" '^fcdb_bench_floor_once$')
  awk -v db="$db" -v b="$bytes" -v r="$records" -v t="$total" -v io="$io" -v s="$sink" -v fl="$floor" 'BEGIN {
    printf "%-10s %9d %8d | %8.2f %8.2f %8.2f %8.2f | %8.2f %8.2f\n",
      db, b, r, (t - io - s) / b, io / b, s / b, t / b, fl / b, t / fl }'
done
echo
echo "filter = total - io - out; ratio = total / floor (both through the same host)."
echo "Per function: callgrind_annotate --inclusive=yes $out/convert.DB.out"
