#!/usr/bin/env bash
# Builds the fuzzers (clang 14, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each over a copy of the committed
# corpus (fuzz/corpus/<target>/, so that the corpus in the repository stays as
# it is): first every committed input, then a fixed number of runs from a
# fixed seed. A crash, a protocol problem, a leak, a timeout or running out of
# memory fails the script; the input that did it is kept in <build>/findings/.
#
# Then fuzz/build.sh builds the targets as a continuous-fuzzing service does
# (its variables set the way such a service sets them), and each binary it
# leaves replays its seed corpus from beside it and fuzzes a few runs with
# its dictionary, from the same seed.
#
# The outcome depends on the commit alone, not on the machine's speed or
# load: nothing here is bounded by time but a single input (-timeout=120,
# thirty times the slowest committed input, fuzz_host's widest databases at
# about 4 s; only a hang reaches it), the memory limit is one of bytes that
# the inputs take alike on every machine, the corpus is not
# reloaded on a timer (-reload=0), and address-space randomisation is turned
# off for the fuzzers (setarch -R) because the stack-depth feature and a few
# paths in the code see addresses. Each target prints its coverage and
# features after the replay and at the end: two runs of the script in a row
# print the same figures. Fuzzing by time from a random seed is
# scripts/fuzz-campaign.sh's (FORKS 1 for a single process).
#
#   scripts/fuzz-smoke.sh                     the runs below, seed 1
#   FUZZ_SEED=7 FUZZ_RUNS=200000 scripts/fuzz-smoke.sh
#                                             another seed, as many runs for every target
set -euo pipefail
cd "$(dirname "$0")/.."

build=${FUZZ_BUILD_DIR:-build/fuzz}
seed=${FUZZ_SEED:-1}
targets=(fuzz_protocol fuzz_structured fuzz_salvage fuzz_host)
# Runs after the replay, each about 45 s on this machine (15 cores, shared);
# fuzz_host's replay alone takes about a minute (every input is exported into
# every format), so it fuzzes only briefly after it.
declare -A runs=([fuzz_protocol]=40000 [fuzz_structured]=80000 [fuzz_salvage]=100000 [fuzz_host]=300)
if [[ -n ${FUZZ_RUNS:-} ]]; then
  for t in "${targets[@]}"; do runs[$t]=$FUZZ_RUNS; done
fi
declare -A service_runs=([fuzz_protocol]=2000 [fuzz_structured]=4000 [fuzz_salvage]=5000 [fuzz_host]=30)

if ! command -v clang++-14 >/dev/null || ! command -v zip >/dev/null || ! command -v unzip >/dev/null ||
   ! ls /usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  scripts/install-deps.sh fuzz
fi

cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" -j6 --target "${targets[@]}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

# The runs can be repeated only with the address space laid out the same way
# each time; where the personality cannot be set (a container that forbids
# it) the figures may differ from run to run, though findings do not.
norandom=(setarch "$(uname -m)" -R)
if ! "${norandom[@]}" true 2>/dev/null; then
  echo "setarch -R is not allowed here: the figures below may differ from run to run"
  norandom=()
fi

# figures LOG WORD: coverage, features and corpus on the log's line with WORD.
figures() {
  grep -a "$2" "$1" | tail -1 | sed -E 's/.*(cov: [0-9]+ ft: [0-9]+ corp: [0-9]+\/[0-9]+[a-zA-Z]*).*/\1/'
}

# fuzz NAME BINARY RUNS DICT CORPUS: the corpus's inputs, then RUNS runs from
# the seed; on a failure what it found and its log are kept in
# <build>/findings/ and status becomes 1.
status=0
fuzz() {
  local name=$1 binary=$2 extra=$3 dict=$4 corpus=$5 found=$work/$1.found log=$work/$1.log
  local inputs total
  mkdir -p "$found"
  inputs=$(find "$corpus" -type f | wc -l)
  total=$((inputs + extra))   # libFuzzer's count takes in the replay
  printf '%s: %s inputs, then %s runs from seed %s ... ' "$name" "$inputs" "$extra" "$seed"
  if "${norandom[@]}" "$binary" -seed="$seed" -runs="$total" -reload=0 -timeout=120 -rss_limit_mb=3072 \
       -max_len=8192 -dict="$dict" -print_final_stats=1 -artifact_prefix="$found/" "$corpus" >"$log" 2>&1; then
    echo "replay $(figures "$log" INITED); $(grep -a '^Done [0-9]* runs' "$log" | cut -d' ' -f2) runs in all, $(figures "$log" DONE)"
  else
    echo "FAILED"
    grep -aE 'problem|structured:|fuzz_host:|calls:|ERROR|SUMMARY|runtime error|Test unit written' "$log" | head -20
    mkdir -p "$build/findings"
    cp "$found"/* "$build/findings/" 2>/dev/null || true
    cp "$log" "$build/findings/$name.log"
    echo "inputs and log kept in $build/findings/"
    status=1
  fi
}

for t in "${targets[@]}"; do
  mkdir -p "$work/$t"
  cp fuzz/corpus/"$t"/* "$work/$t/"
  fuzz "$t" "$build/bin/$t" "${runs[$t]}" fuzz/fcdb.dict "$work/$t"
done

echo "fuzz/build.sh as a service runs it:"
service_flags="-O1 -fno-omit-frame-pointer -gline-tables-only -DFUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION"
service_flags+=" -fsanitize=address -fsanitize-address-use-after-scope -fsanitize=fuzzer-no-link"
if ! CC=clang-14 CXX=clang++-14 CFLAGS="$service_flags" CXXFLAGS="$service_flags" \
     LIB_FUZZING_ENGINE=-fsanitize=fuzzer OUT="$work/out" WORK="$work/service-build" \
     fuzz/build.sh >"$work/service-build.log" 2>&1; then
  echo "fuzz/build.sh FAILED"; tail -20 "$work/service-build.log"; exit 1
fi
for t in "${targets[@]}"; do
  for f in "$t" "${t}_seed_corpus.zip" "$t.dict"; do
    [[ -s $work/out/$f ]] || { echo "fuzz/build.sh left no $f"; exit 1; }
  done
  mkdir -p "$work/service-$t"
  unzip -q "$work/out/${t}_seed_corpus.zip" -d "$work/service-$t"
  fuzz "$t-service" "$work/out/$t" "${service_runs[$t]}" "$work/out/$t.dict" "$work/service-$t"
done
exit $status
