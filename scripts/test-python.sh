#!/usr/bin/env bash
# The Python package: builds and installs it with pip for each interpreter
# into a folder of its own (never into the system or a user's site), then
# runs its tests from outside the repository: pytest under Debian's
# /usr/bin/python3 (with pandas, mypy --strict on the package and on
# python/tests/typical_uses.py, and mypy's stubtest on the native module's
# stub), and under the python3 on PATH when that is another interpreter
# (unittest, when it has no pytest). The tests also run every example of
# docs/python.md in a folder holding the samples of examples/. Then makes
# a source archive with Debian's python3-build, installs from it and runs the
# tests again.
#
# The tests compare with the command line fcdb and use make_samples from the
# default build (FCDB_LINUX_BUILD_DIR, default build/default), which the
# default preset builds first; without them those tests are skipped.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
linux_build=${FCDB_LINUX_BUILD_DIR:-$repo/build/default}
export FCDB_CLI=$linux_build/bin/fcdb FCDB_MAKE_SAMPLES=$linux_build/bin/make_samples
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-6}
export PIP_DISABLE_PIP_VERSION_CHECK=1 PIP_NO_INDEX=1 PIP_ROOT_USER_ACTION=ignore
# Nothing is written into the source tree: no bytecode beside the tests.
export PYTHONDONTWRITEBYTECODE=1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Installs the package given by `what` for interpreter `py` into `target`
# and runs the tests there.
install_and_test() {
  local py=$1 what=$2 target=$3
  "$py" -m pip install --no-build-isolation --no-deps --target "$target" "$what"
  if "$py" -c 'import pytest' 2>/dev/null; then
    (cd "$work" && PYTHONPATH=$target "$py" -m pytest -p no:cacheprovider -rs "$repo/python/tests")
  else
    (cd "$work" && PYTHONPATH=$target "$py" -m unittest discover -v -s "$repo/python/tests")
  fi
}

interpreters=(/usr/bin/python3)
on_path=$(command -v python3 || true)
if [[ -n $on_path && $(realpath "$on_path") != $(realpath /usr/bin/python3) ]]; then
  interpreters+=("$on_path")
fi
n=0
for py in "${interpreters[@]}"; do
  n=$((n + 1))
  echo "--- $py ($("$py" -V 2>&1)), from the clone's python/"
  install_and_test "$py" ./python "$work/site-$n"
done

echo "--- /usr/bin/python3, from a source archive"
/usr/bin/python3 -m build --sdist --no-isolation --outdir "$work/dist" python
install_and_test /usr/bin/python3 "$(ls "$work"/dist/fcdb-*.tar.gz)" "$work/site-sdist"
