#!/usr/bin/env bash
# Builds the fuzzers (clang 14, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a bounded time from the
# committed corpus, copied to a temporary folder so that the corpus in the
# repository stays as it is. A crash, a protocol problem, a leak, a timeout or
# running out of memory fails the script; the input that did it is kept in
# <build>/findings/.
#
# Then fuzz/build.sh builds the targets as a continuous-fuzzing service does
# (its variables set the way such a service sets them), and each binary it
# leaves runs briefly on its seed corpus and dictionary from beside it.
#
#   scripts/fuzz-smoke.sh               45 s each
#   FUZZ_SECONDS=600 scripts/fuzz-smoke.sh
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-45}
build=${FUZZ_BUILD_DIR:-build/fuzz}
targets=(fuzz_protocol fuzz_structured fuzz_salvage fuzz_host)

if ! command -v clang++-14 >/dev/null || ! command -v zip >/dev/null || ! command -v unzip >/dev/null ||
   ! ls /usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  scripts/install-deps.sh fuzz
fi

cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" -j8 --target "${targets[@]}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

# fuzz NAME BINARY SECONDS DICT CORPUS: one bounded run; on a failure what it
# found and its log are kept in <build>/findings/ and status becomes 1.
status=0
fuzz() {
  local name=$1 binary=$2 secs=$3 dict=$4 corpus=$5 found=$work/$1.found log=$work/$1.log
  mkdir -p "$found"
  printf '%s: %s s from %s seeds ... ' "$name" "$secs" "$(ls "$corpus" | wc -l)"
  if "$binary" -max_total_time="$secs" -timeout=30 -rss_limit_mb=3072 -max_len=8192 -dict="$dict" \
       -print_final_stats=1 -artifact_prefix="$found/" "$corpus" >"$log" 2>&1; then
    grep -a 'DONE' "$log" | tail -1 | sed 's/^#/runs /'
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
  fuzz "$t" "$build/bin/$t" "$seconds" fuzz/fcdb.dict "$work/$t"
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
  fuzz "$t-service" "$work/out/$t" 10 "$work/out/$t.dict" "$work/service-$t"
done
exit $status
