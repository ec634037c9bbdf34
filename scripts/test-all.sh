#!/usr/bin/env bash
# Builds and runs every test: the default build, the sanitizer builds
# (AddressSanitizer with UndefinedBehaviorSanitizer, ThreadSanitizer), the
# browser app (against the default build's fcdb), and (when their parts are
# present) the Python package, the Windows build under Wine and a short run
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

step "all tests passed"
