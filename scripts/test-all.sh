#!/usr/bin/env bash
# Builds and runs every test: the default build, the sanitizer builds, and
# (when their parts are present) the Windows build under Wine and a short run
# of each fuzzer. Fails when any of them fails.
set -euo pipefail
cd "$(dirname "$0")/.."

step() { printf '\n=== %s ===\n' "$*"; }

step "default build and tests"
cmake --workflow --preset default

step "sanitizer build and tests"
cmake --workflow --preset asan

step "ThreadSanitizer build and tests"
cmake --workflow --preset tsan

if [[ -x scripts/test-windows.sh ]]; then
  step "Windows build and tests under Wine"
  scripts/test-windows.sh
fi

if [[ -x scripts/fuzz-smoke.sh ]]; then
  step "fuzzers, a bounded run each"
  scripts/fuzz-smoke.sh
fi

step "all tests passed"
