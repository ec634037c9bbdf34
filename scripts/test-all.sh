#!/usr/bin/env bash
# Builds and runs every test: the default build, the sanitizer builds
# (AddressSanitizer with UndefinedBehaviorSanitizer, ThreadSanitizer), the
# browser app (against the default build's fcdb), and (when their parts are
# present) the Python package, the Windows build under Wine and a short run
# of each fuzzer; beside them all, when this is root and the package sources
# answer, the README's quick start on a fresh Debian 12 root
# (scripts/fresh-machine-check.sh, its output in build/fresh-machine-check.log
# and printed at the end). Fails when any of them fails.
set -euo pipefail
cd "$(dirname "$0")/.."

step() { printf '\n=== %s ===\n' "$*"; }

# The fresh-machine check runs in the background from the start (it mostly
# waits on the network and builds one small preset); it is taken down with
# its root if this script stops early.
fresh_pid=""
fresh_log=build/fresh-machine-check.log
if fresh_why_not=$(scripts/fresh-machine-check.sh --can-run); then
  mkdir -p build
  scripts/fresh-machine-check.sh >"$fresh_log" 2>&1 </dev/null &
  fresh_pid=$!
  trap '[[ -z $fresh_pid ]] || { kill -TERM "$fresh_pid" 2>/dev/null; wait "$fresh_pid" || true; }' EXIT
  echo "fresh-machine check started in the background (its log: $fresh_log)"
fi

step "default build and tests"
cmake --workflow --preset default

step "sanitizer build and tests"
cmake --workflow --preset asan

step "ThreadSanitizer build and tests"
cmake --workflow --preset tsan

step "browser app: WebAssembly build and tests in headless Chromium"
cmake --workflow --preset web

if [[ -x scripts/test-python.sh ]]; then
  step "Python package: installed into a temporary folder and tested, for each interpreter"
  scripts/test-python.sh
fi

if [[ -x scripts/test-windows.sh ]]; then
  step "Windows build and tests under Wine"
  scripts/test-windows.sh
fi

if [[ -x scripts/fuzz-smoke.sh ]]; then
  step "fuzzers, the corpus and a fixed number of runs each"
  scripts/fuzz-smoke.sh
fi

step "fresh machine: the README's quick start in a minimal Debian 12 root"
if [[ -n $fresh_pid ]]; then
  fresh_rc=0
  wait "$fresh_pid" || fresh_rc=$?
  fresh_pid=""
  cat "$fresh_log"
  ((fresh_rc == 0)) || { echo "FAILED: the fresh-machine check (exit status $fresh_rc)"; exit 1; }
else
  echo "SKIPPED: the fresh-machine check cannot run here: $fresh_why_not"
fi

step "all tests passed"
