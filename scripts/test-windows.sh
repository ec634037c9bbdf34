#!/usr/bin/env bash
# Builds the Windows x64 side (fcdbfilter.dll, brevix.dll, tavorn.dll,
# fcdb.exe, the test suites, the .zip's install tree) with MinGW-w64 and runs
# its tests under Wine: the windows preset's configure, build and test steps,
# in build/windows.
#
# A test compares fcdb.exe with the Linux fcdb from the Linux build in
# FCDB_LINUX_BUILD_DIR (default build/default, which the default preset
# builds first in CI); without it that test is reported as skipped.
set -euo pipefail
cd "$(dirname "$0")/.."

linux_build=${FCDB_LINUX_BUILD_DIR:-$PWD/build/default}
if [[ ! -x $linux_build/bin/fcdb ]]; then
  echo "note: no Linux fcdb in $linux_build: the comparison with Linux will be skipped" >&2
fi

# The Wine server of the build's own prefix is stopped at the end.
trap 'WINEPREFIX="$PWD/build/windows/wineprefix" wineserver -k 2>/dev/null || true' EXIT

cmake --preset windows -DFCDB_LINUX_BUILD_DIR="$linux_build"
cmake --build --preset windows
ctest --preset windows
