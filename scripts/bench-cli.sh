#!/usr/bin/env bash
# The command-line host's own cost: `fcdb export` to CSV, TSV, JSON Lines,
# SQLite and XLSX of a benchmark database (short-v3 unless named), written
# to a file first.
#
#   1. wall time (hyperfine if installed, else the best of a loop of runs) of
#        fcdb info            reads every record, converts, finds the column types, writes nothing
#        fcdb export -f csv   with the default code page (cp437) and with --encoding raw
#        fcdb export -f tsv, -f jsonl
#        fcdb export -f sqlite  typed columns (its default: two readings) and --types text
#        fcdb export -f xlsx    typed columns (its default)
#      and of exports of a database of typed columns (made here with make_samples)
#   2. where the instructions go, per input byte, under callgrind, for each of those exports:
#        filter     the filter library (libfcdbfilter.so) itself
#        reading    the host's reads and seeks for the filter
#        values     the host's output routines gathering the values of a record
#        codepage   the code page conversion to UTF-8
#        typing     finding the column types (the first of the two readings of a typed export)
#        writing    turning records into lines, SQLite rows or XLSX cells, and writing them
#                   ((libs): of which in SQLite, libxlsxwriter, zlib and minizip)
#        loading    the dynamic linker
#        rest       options, loading the filter, the field names, closing
#      Kernel time (the read and write system calls) is not counted by callgrind.
#
#   scripts/bench-cli.sh [-b BUILD_DIR] [-r RUNS] [-n] [DB]
#
# BUILD_DIR holds bin/fcdb and bin/make_bench_db (default: build/bench, the
# `bench` preset: Release, -DFCDB_BENCH=ON, tools on). DB is a benchmark
# database name (make_bench_db --list); default: short-v3, the one that
# docs/performance.md names (short-v2 has the same size). -n skips the
# callgrind part, -r sets the timed runs (default 20).
set -euo pipefail
export LC_ALL=C

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/bench
runs=20
callgrind=1
while getopts "b:r:nh" opt; do
  case $opt in
    b) build=$OPTARG ;;
    r) runs=$OPTARG ;;
    n) callgrind=0 ;;
    *) sed -n '2,31p' "$0" | sed 's/^# \{0,1\}//'; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
fcdb=$build/bin/fcdb
gen=$build/bin/make_bench_db
for x in "$fcdb" "$gen"; do
  [[ -x $x ]] || { echo "no $x: configure with -DFCDB_BENCH=ON (tools on) and build fcdb and make_bench_db" >&2; exit 1; }
done
work=$build/bench-cli
mkdir -p "$work"

db=${1:-short-v3}
"$gen" "$db" "$work/$db.FOL" >/dev/null
in=$work/$db.FOL
bytes=$(stat -c %s "$in")
echo "database: $db, $bytes bytes ($in)"
echo "machine: $(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) processors"
echo

# ---------------------------------------------------------------- wall time
# time_commands NAME COMMAND...: a table of the commands' times (each must
# work before it is timed).
time_commands() {
  local name=$1 c i t0 t1 us best
  shift
  for c in "$@"; do $c >/dev/null; done
  if command -v hyperfine >/dev/null; then
    hyperfine -N --warmup 3 --runs "$runs" --export-markdown "$work/times-$name.md" "$@" >"$work/hyperfine-$name.txt" 2>&1
    sed "s|$work/||g; s|$build/bin/||g" "$work/times-$name.md"
    echo
    # Where the time went: in the process itself or in the kernel.
    sed -n 's|^Benchmark [0-9]*: ||p; s|^ *Time.*\[\(.*\)\]|    \1|p' "$work/hyperfine-$name.txt" | sed "s|$work/||g; s|$build/bin/||g"
  else
    echo "(hyperfine is not installed: apt-get install hyperfine; best of $runs runs instead)"
    printf '| %-70s | %10s |\n' command "best (ms)"
    for c in "$@"; do
      best=
      for ((i = 0; i < runs; i++)); do
        t0=$(date +%s%N); $c >/dev/null; t1=$(date +%s%N)
        us=$(((t1 - t0) / 1000))
        [[ -z $best || $us -lt $best ]] && best=$us
      done
      printf '| %-70s | %10s |\n' "$(sed "s|$work/||g; s|$build/bin/||g" <<<"$c")" "$(awk -v u="$best" 'BEGIN { printf "%.1f", u / 1000 }')"
    done
  fi
}

time_commands "$db" \
  "$fcdb info $in" \
  "$fcdb export -j 1 -f csv --force -o $work/out.csv $in" \
  "$fcdb export -j 1 -f csv --encoding raw --force -o $work/out-raw.csv $in" \
  "$fcdb export -j 1 -f tsv --force -o $work/out.tsv $in" \
  "$fcdb export -j 1 -f jsonl --force -o $work/out.jsonl $in" \
  "$fcdb export -j 1 -f sqlite --force -o $work/out.sqlite $in" \
  "$fcdb export -j 1 -f sqlite --types text --force -o $work/out-text.sqlite $in" \
  "$fcdb export -j 1 -f xlsx --force -o $work/out.xlsx $in"

# The benchmark databases hold text only. typed-v3: 32,600 records of a name,
# an amount ($1,234.50), a date (12/25/89), yes/no, a count and a ZIP code
# (text), 4 MiB, made by make_samples from a description written here.
samples=$build/bin/make_samples
if [[ -x $samples ]]; then
  typed=$work/typed-v3.FOL
  awk 'BEGIN {
    srand(7)
    printf "{\"databases\": [{\"file\": \"typed-v3.FOL\", \"layout\": 3, \"fields\": ["
    printf "{\"name\": \"Name\", \"width\": 16}, {\"name\": \"Amount\", \"width\": 12}, "
    printf "{\"name\": \"Date\", \"width\": 10}, {\"name\": \"Paid\", \"width\": 3}, "
    printf "{\"name\": \"Count\", \"width\": 6}, {\"name\": \"ZIP\", \"width\": 5}], \"records\": ["
    for (i = 0; i < 32600; i++) {
      a = int(rand() * 200000)
      amount = a < 100000 ? sprintf("%d.%02d", int(a / 100), a % 100) \
                          : sprintf("%d,%03d.%02d", int(a / 100000), int(a / 100) % 1000, a % 100)
      printf "%s[\"Customer %d\", \"$%s\", \"%d/%d/%02d\", \"%s\", \"%d\", \"%05d\"]", i ? "," : "", i, amount,
        1 + int(rand() * 12), 1 + int(rand() * 28), int(rand() * 100), rand() < 0.5 ? "Y" : "N",
        int(rand() * 1000), int(rand() * 99999)
    }
    print "]}]}"
  }' >"$work/typed.json"
  "$samples" "$work/typed.json" "$work" >/dev/null
  echo
  echo "database: typed-v3, $(stat -c %s "$typed") bytes; its types:"
  $fcdb info "$typed" | sed -n "/#  width/,\$p"
  echo
  time_commands typed \
    "$fcdb export -j 1 -f csv --force -o $work/typed.csv $typed" \
    "$fcdb export -j 1 -f csv --types auto --force -o $work/typed-auto.csv $typed" \
    "$fcdb export -j 1 -f jsonl --types auto --force -o $work/typed.jsonl $typed" \
    "$fcdb export -j 1 -f sqlite --force -o $work/typed.sqlite $typed" \
    "$fcdb export -j 1 -f sqlite --types text --force -o $work/typed-text.sqlite $typed" \
    "$fcdb export -j 1 -f xlsx --force -o $work/typed.xlsx $typed" \
    "$fcdb export -j 1 -f xlsx --types text --force -o $work/typed-text.xlsx $typed"
fi
if command -v strace >/dev/null; then
  echo
  echo "system calls of fcdb info (strace -c):"
  strace -f -c -o "$work/strace.txt" $fcdb info "$in" >/dev/null
  awk '$NF ~ /^(read|lseek|pread64|mmap)$/ { printf "    %-8s %8d calls\n", $NF, $4 }' "$work/strace.txt"
  echo "write system calls of fcdb export -f csv to standard output (strace -c):"
  strace -f -c -e trace=write -o "$work/strace-write.txt" "$fcdb" export -j 1 -f csv "$in" >/dev/null
  awk '$NF == "write" { printf "    %-8s %8d calls\n", $NF, $4 }' "$work/strace-write.txt"
fi
(( callgrind )) || exit 0
command -v valgrind >/dev/null || { echo "valgrind is not installed (apt-get install valgrind)" >&2; exit 1; }

# ------------------------------------------------------------ instructions
. "$root/scripts/callgrind-costs.sh"

echo
echo "instructions per input byte (callgrind):"
printf '%-12s %7s | %7s %7s %7s %7s %7s %7s %7s %7s %7s\n' export total filter reading values codepage typing \
  writing "(libs)" loading rest
# name, then the options of the export
exports=("csv -f csv" "csv-raw -f csv --encoding raw" "tsv -f tsv" "jsonl -f jsonl" "sqlite -f sqlite"
         "sqlite-text -f sqlite --types text" "xlsx -f xlsx")
for e in "${exports[@]}"; do
  read -r name opts <<<"$e"
  out=$work/callgrind.$name.out
  # shellcheck disable=SC2086
  valgrind --tool=callgrind --callgrind-out-file="$out" \
    "$fcdb" export -j 1 $opts --force -o "$work/cg-out.$name" "$in" >/dev/null 2>"$work/callgrind.$name.log"
  t=$(cg_total "$out")
  filter=$(cg_object "$out" libfcdbfilter.so)
  reading=$(cg_inclusive "$out" '^fcdb::host::.*::file(Read|Seek)\(')
  routines=$(cg_inclusive "$out" '^fcdb::host::.*::on(FieldText|FieldTextMore|FieldDef|Break)\(')
  record=$(cg_inclusive "$out" '^fcdb::host::ConvertingSink::record\(')
  # (convertValues: the conversion before ConvertedRecord, for a build of before)
  codepage=$(cg_inclusive "$out" '^fcdb::host::(convertValues|ConvertedRecord::convert)\(')
  typing=$(cg_inclusive "$out" '^fcdb::host::ColumnTyper::observe\(')
  ends=$(cg_inclusive "$out" '^fcdb::host::.*Writer::(begin|end|commit)\(')
  libs=0
  for lib in libsqlite3.so libxlsxwriter.so libz.so libminizip.so; do libs=$((libs + $(cg_object "$out" "$lib"))); done
  libs=$((libs + $(cg_c_object "$out" fcdb)))   # SQLite when linked into fcdb
  loading=$(cg_loading "$out")
  awk -v f="$name" -v b="$bytes" -v t="$t" -v fi="$filter" -v rd="$reading" -v ro="$routines" -v rc="$record" \
      -v cp="$codepage" -v ty="$typing" -v en="$ends" -v li="$libs" -v lo="$loading" 'BEGIN {
    values = ro - rc; writing = rc - cp - ty + en; rest = t - fi - rd - values - cp - ty - writing - lo
    printf "%-12s %7.1f | %7.2f %7.2f %7.2f %7.2f %7.2f %7.2f %7.2f %7.2f %7.2f\n", f, t / b, fi / b, rd / b,
      values / b, cp / b, ty / b, writing / b, li / b, lo / b, rest / b }'
done
echo
echo "filter: the filter library; reading: the host's reads and seeks for it; values: gathering each"
echo "record's values; codepage: converting them to UTF-8; typing: finding the column types (the first"
echo "of two readings); writing: the writer, (libs) of it in SQLite, libxlsxwriter, zlib and minizip;"
echo "loading: the dynamic linker (start-up and the first call of each library function); rest:"
echo "options, opening, the field names, closing."
echo
echo "Per function: callgrind_annotate --inclusive=yes $work/callgrind.csv.out"
