#!/usr/bin/env bash
# The quick start on a fresh Debian 12 machine: installs the packages the
# build needs (as root, or through sudo), builds the filter and fcdb without
# the tests, and converts a bundled sample database to a table.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh build
cmake --preset release >/dev/null
cmake --build --preset release
echo
build/release/bin/fcdb export -f table examples/contacts-v3.FOL
