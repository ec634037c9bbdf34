#!/usr/bin/env bash
# The Python package's speed beside the command line's: records per second of
#   list(fcdb.open(DB))            open (one pass to learn the positions) and every record as a dict
#   list(db), list(db.rows())      every record of a database already open, as dicts and as tuples
#   db.to_pandas()                 a DataFrame of every record (where pandas is installed)
#   fcdb export -f jsonl DB        the command line writing JSON Lines (to /dev/null)
# on the 4 MiB short-record benchmark database (short-v3; or DB, a name from
# make_bench_db --list). A benchmark, not a test: figures go to docs/performance.md.
#
#   scripts/bench-python.sh [-b BUILD_DIR] [-p PYTHON] [-r RUNS] [DB]
#
# BUILD_DIR holds bin/fcdb and bin/make_bench_db (default build/bench, the
# `bench` preset; both are built when missing). The package is built and
# installed for PYTHON (default /usr/bin/python3) into BUILD_DIR/python-site.
set -euo pipefail
export LC_ALL=C

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/bench
python=/usr/bin/python3
runs=20
while getopts "b:p:r:h" opt; do
  case $opt in
    b) build=$OPTARG ;;
    p) python=$OPTARG ;;
    r) runs=$OPTARG ;;
    *) sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//'; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
db=${1:-short-v3}

if [[ ! -x $build/bin/fcdb || ! -x $build/bin/make_bench_db ]]; then
  [[ $build == "$root/build/bench" ]] && cmake --preset bench >/dev/null
  cmake --build "$build" --target fcdb make_bench_db -j 6 >/dev/null
fi
site=$build/python-site
rm -rf "$site"
PIP_NO_INDEX=1 PIP_ROOT_USER_ACTION=ignore PIP_DISABLE_PIP_VERSION_CHECK=1 \
  "$python" -m pip install -q --no-build-isolation --no-deps --target "$site" "$root/python"

work=$build/bench-python
mkdir -p "$work"
in=$work/$db.FOL
"$build/bin/make_bench_db" "$db" "$in" >/dev/null
echo "database: $db, $(stat -c %s "$in") bytes"
echo "machine: $(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) processors; $("$python" -V)"
echo

cd "$work"
PYTHONPATH=$site PYTHONDONTWRITEBYTECODE=1 "$python" - "$in" "$runs" <<'PY'
import importlib.util, statistics, sys, time
import fcdb

path, runs = sys.argv[1], int(sys.argv[2])
db = fcdb.open(path)
n = len(db)
cases = [
    ("list(fcdb.open(DB))", lambda: list(fcdb.open(path))),
    ("fcdb.open(DB)", lambda: fcdb.open(path)),
    ("list(db)", lambda: list(db)),
    ("list(db.rows())", lambda: list(db.rows())),
]
if importlib.util.find_spec("pandas"):
    cases.append(("db.to_pandas()", lambda: db.to_pandas()))
print(f"{n} records; median and best of {runs} runs")
print(f"| {'call':<22} | {'median':>9} | {'best':>9} | {'records/s (median)':>18} |")
print(f"|{'-' * 24}|{'-' * 10}:|{'-' * 10}:|{'-' * 19}:|")
for name, call in cases:
    call()
    times = []
    for _ in range(runs):
        t0 = time.perf_counter()
        call()
        times.append(time.perf_counter() - t0)
    median = statistics.median(times)
    print(f"| {name:<22} | {median * 1e3:>6.1f} ms | {min(times) * 1e3:>6.1f} ms | {n / median / 1e3:>16.0f} k |")
PY
echo
records=$(PYTHONPATH=$site "$python" -c "import fcdb, sys; print(len(fcdb.open(sys.argv[1])))" "$in")
if command -v hyperfine >/dev/null; then
  hyperfine -N --warmup 3 --runs "$runs" --export-json "$work/cli.json" "$build/bin/fcdb export -f jsonl $in" >/dev/null
  "$python" - "$work/cli.json" "$records" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"][0]
n = int(sys.argv[2])
print(f"| fcdb export -f jsonl DB | {r['median'] * 1e3:>6.1f} ms | {r['min'] * 1e3:>6.1f} ms | {n / r['median'] / 1e3:>16.0f} k |")
PY
else
  echo "(hyperfine is not installed: apt-get install hyperfine)"
fi
