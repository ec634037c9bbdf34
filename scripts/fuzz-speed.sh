#!/usr/bin/env bash
# Executions per second of the fuzzers before and after a change, on the same
# corpus and in one run, so that both see the same machine:
#   replay   every input of the corpus (-runs=0; the folder named as often as
#            makes FUZZ_SPEED_RUNS executions at least), each build in turn
#            for three rounds, the best round's CPU time less that of a replay of no
#            input (the start and the end of the process): executions per CPU
#            second, and peak memory. The cost per input, with nothing else
#            changing; without the leak check at the end of the process, which
#            is no input's.
#   fuzzing  both builds side by side for FUZZ_SPEED_SECONDS from a copy of
#            the corpus, with the same seed: what libFuzzer reports
#
#   scripts/fuzz-speed.sh [REV]         REV's fuzzers (default: where this
#                                       branch left main) against the working
#                                       tree's, on fuzz/corpus
#   FUZZ_SPEED_CORPUS=DIR               DIR/<target>/ instead of fuzz/corpus
#   FUZZ_SPEED_SECONDS=60               the length of the fuzzing runs (0: none)
#   FUZZ_SPEED_RUNS=20000               the executions of a replay, at least
set -euo pipefail
cd "$(dirname "$0")/.."

rev=${1:-$(git merge-base HEAD main)}
corpus=${FUZZ_SPEED_CORPUS:-fuzz/corpus}
seconds=${FUZZ_SPEED_SECONDS:-60}
runs=${FUZZ_SPEED_RUNS:-20000}
targets=(fuzz_protocol fuzz_structured)
out=build/fuzz-speed
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

build() {   # build SOURCE_DIR BUILD_DIR
  CC=clang-14 CXX=clang++-14 cmake -S "$1" -B "$2" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DFCDB_FUZZ=ON -DFCDB_TOOLS=OFF -DFCDB_TESTS=OFF >/dev/null
  cmake --build "$2" -j6 --target "${targets[@]}" >/dev/null
}
rm -rf "$out/before-src"
mkdir -p "$out/before-src"
git archive "$rev" | tar -x -C "$out/before-src"
build "$out/before-src" "$out/before"
build . "$out/after"

# One replay of the folders given: "cpu-seconds peak-kB" (the child's
# rusage, to the microsecond).
replay() {
  ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 python3 -c '
import resource, subprocess, sys
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
r = resource.getrusage(resource.RUSAGE_CHILDREN)
print("%.6f %d" % (r.ru_utime + r.ru_stime, r.ru_maxrss))' "$1" -runs=0 -detect_leaks=0 -timeout=30 -rss_limit_mb=3072 "${@:2}"
}

printf '%s (%s) against the working tree (%s), corpus %s\n' "$rev" "$(git rev-parse --short "$rev")" \
  "$(git rev-parse --short HEAD)$(git diff --quiet HEAD || echo '+changes')" "$corpus"
printf '%-16s %-8s %8s %10s %12s %9s\n' target mode inputs before after speed-up
mkdir -p "$out/no-input"
for t in "${targets[@]}"; do
  n=$(ls "$corpus/$t" | wc -l)
  folders=()
  for ((i = 0; i < (runs + n - 1) / n; ++i)); do folders+=("$corpus/$t"); done
  declare -A best=() empty=() rss=()
  for round in 1 2 3; do
    for v in before after; do
      read -r cpu kb < <(replay "$out/$v/bin/$t" "${folders[@]}")
      if [[ -z ${best[$v]:-} ]] || awk -v a="$cpu" -v b="${best[$v]}" 'BEGIN {exit !(a < b)}'; then best[$v]=$cpu; fi
      rss[$v]=$(( ${rss[$v]:-0} > kb ? ${rss[$v]:-0} : kb ))
      read -r cpu kb < <(replay "$out/$v/bin/$t" "$out/no-input")
      if [[ -z ${empty[$v]:-} ]] || awk -v a="$cpu" -v b="${empty[$v]}" 'BEGIN {exit !(a < b)}'; then empty[$v]=$cpu; fi
    done
  done
  awk -v t="$t" -v n="$n" -v k="${#folders[@]}" -v b="${best[before]}" -v a="${best[after]}" -v eb="${empty[before]}" -v ea="${empty[after]}" \
      -v rb="${rss[before]}" -v ra="${rss[after]}" 'BEGIN {
    b -= eb; a -= ea
    printf "%-16s %-8s %8d %8.0f/s %10.0f/s %8.1fx\n", t, "replay", n, k * n / b, k * n / a, b / a
    printf "%-16s %-8s %8s %8d MB %10d MB\n", t, "memory", "", rb / 1024, ra / 1024 }'

  if (( seconds > 0 )); then
    for v in before after; do
      rm -rf "$out/run-$v-$t"
      cp -r "$corpus/$t" "$out/run-$v-$t"
      "$out/$v/bin/$t" -seed=1 -max_total_time="$seconds" -timeout=30 -rss_limit_mb=3072 -max_len=8192 \
        -dict=fuzz/fcdb.dict -print_final_stats=1 "$out/run-$v-$t" >"$out/run-$v-$t.log" 2>&1 &
    done
    wait
    stat() { grep -a "stat::$2" "$out/run-$1-$t.log" | awk '{print $2}'; }
    awk -v t="$t" -v s="$seconds" -v eb="$(stat before average_exec_per_sec)" -v ea="$(stat after average_exec_per_sec)" \
        -v rb="$(stat before peak_rss_mb)" -v ra="$(stat after peak_rss_mb)" 'BEGIN {
      printf "%-16s %-8s %7ds %8d/s %10d/s %8.1fx\n", t, "fuzzing", s, eb, ea, ea / eb
      printf "%-16s %-8s %8s %8d MB %10d MB\n", t, "memory", "", rb, ra }'
  fi
  unset best empty rss
done
