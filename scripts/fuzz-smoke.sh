#!/usr/bin/env bash
# Builds the fuzzers (clang 14, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a bounded time from the
# committed corpus, copied to a temporary folder so that the corpus in the
# repository stays as it is. A crash, a protocol problem, a leak, a timeout or
# running out of memory fails the script; the input that did it is kept in
# <build>/findings/.
#
#   scripts/fuzz-smoke.sh               75 s each
#   FUZZ_SECONDS=600 scripts/fuzz-smoke.sh
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-75}
build=${FUZZ_BUILD_DIR:-build/fuzz}
targets=(fuzz_protocol fuzz_structured fuzz_salvage fuzz_host)

if ! command -v clang++-14 >/dev/null || [[ ! -d /usr/lib/llvm-14/lib/clang ]] ||
   ! ls /usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  if [[ $(id -u) -eq 0 ]] && command -v apt-get >/dev/null; then
    echo "installing clang-14 and libclang-rt-14-dev"
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq clang-14 libclang-rt-14-dev
  else
    echo "fuzz-smoke: clang-14 and libclang-rt-14-dev are needed" >&2
    exit 1
  fi
fi

CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DFCDB_FUZZ=ON -DFCDB_TOOLS=OFF -DFCDB_TESTS=OFF >/dev/null
cmake --build "$build" -j8 --target "${targets[@]}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

status=0
for t in "${targets[@]}"; do
  mkdir -p "$work/$t" "$work/$t.found"
  cp fuzz/corpus/"$t"/* "$work/$t/"
  printf '%s: %s s from %s seeds ... ' "$t" "$seconds" "$(ls fuzz/corpus/"$t" | wc -l)"
  if "$build/bin/$t" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=3072 -max_len=8192 \
       -dict=fuzz/fcdb.dict -print_final_stats=1 -artifact_prefix="$work/$t.found/" \
       "$work/$t" >"$work/$t.log" 2>&1; then
    grep -a 'DONE' "$work/$t.log" | tail -1 | sed 's/^#/runs /'
  else
    echo "FAILED"
    grep -aE 'problem|structured:|fuzz_host:|calls:|ERROR|SUMMARY|runtime error|Test unit written' "$work/$t.log" | head -20
    mkdir -p "$build/findings"
    cp "$work/$t.found"/* "$build/findings/" 2>/dev/null || true
    cp "$work/$t.log" "$build/findings/$t.log"
    echo "inputs and log kept in $build/findings/"
    status=1
  fi
done
exit $status
