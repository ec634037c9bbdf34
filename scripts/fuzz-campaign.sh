#!/usr/bin/env bash
# A long fuzzing campaign of one target: libFuzzer's fork mode over N
# processes, from a copy of the committed corpus, with the dictionary, until
# a number of executions or a time is reached, each job from a seed of its
# own drawn at random. Not run by CI (it takes an hour or more; the test
# command's scripts/fuzz-smoke.sh runs a fixed number of runs from a fixed
# seed instead); its figures go into docs/robustness.md.
#
#   scripts/fuzz-campaign.sh TARGET [FORKS] [SECONDS]
#       FORKS    processes side by side (default: the cores less one)
#       SECONDS  the longest the campaign runs (default: 3600)
#
# Leaves in build/fuzz-campaign/TARGET/ (or FUZZ_CAMPAIGN_DIR, so that a
# second campaign of a target can run beside one that is ending): the
# campaign's corpus (corpus/), its
# log (log), any finding (findings/) and the inputs of the campaign that add
# coverage to the committed corpus, minimised by -merge=1 (new/): copy those
# into fuzz/corpus/TARGET/ to keep them. The log's last line that starts
# with "#" has the executions, the coverage and the corpus size so far.
# The fork mode's parent does not stop on SIGINT: to end a campaign early,
# kill this script, the parent and its jobs (pkill -f bin/TARGET), and run
# the merge below by hand.
set -euo pipefail
cd "$(dirname "$0")/.."

target=${1:?usage: scripts/fuzz-campaign.sh TARGET [FORKS] [SECONDS]}
forks=${2:-$(($(nproc) - 1))}
seconds=${3:-3600}
build=${FUZZ_BUILD_DIR:-build/fuzz}
out=${FUZZ_CAMPAIGN_DIR:-build/fuzz-campaign/$target}

cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" -j8 --target "$target" >/dev/null

rm -rf "$out"
mkdir -p "$out/corpus" "$out/findings" "$out/new"
cp fuzz/corpus/"$target"/* "$out/corpus/"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

start=$(date +%s)
status=0
"$build/bin/$target" -fork="$forks" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=3072 \
  -max_len=8192 -dict=fuzz/fcdb.dict -print_final_stats=1 -artifact_prefix="$out/findings/" \
  "$out/corpus" >"$out/log" 2>&1 || status=$?
echo "$target: $(( $(date +%s) - start )) s, exit status $status"
grep -a '^#' "$out/log" | tail -1

# The inputs that add coverage to the committed corpus, minimised: merged
# into a copy of it, and what the copy gained.
rm -rf "$out/merged"
cp -r fuzz/corpus/"$target" "$out/merged"
"$build/bin/$target" -merge=1 -timeout=30 -rss_limit_mb=3072 -max_len=8192 \
  "$out/merged" "$out/corpus" >"$out/merge.log" 2>&1
for f in "$out/merged"/*; do
  [[ -e fuzz/corpus/$target/$(basename "$f") ]] || cp "$f" "$out/new/"
done
echo "$target: $(ls "$out/new" | wc -l) inputs add coverage (in $out/new)"
exit $status
