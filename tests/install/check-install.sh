#!/usr/bin/env bash
# The installed tree works on its own: `cmake --install` into a temporary
# prefix, and the .deb that CPack makes unpacked with dpkg -x. Against each
# tree only: the installed fcdb converts a sample as the build's fcdb does
# (the filter and its libraries private in lib/fcdb), its manual page reads,
# and a tiny C host builds out of the source tree with find_package(fcdbfilter)
# and with pkg-config and reads the sample. lintian (when it is installed)
# finds no error in the .deb.
#
#   check-install.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd); source=$(cd "$2" && pwd)
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
sample="$source/examples/contacts-v3.FOL"
expected=$("$build/bin/fcdb" export -f csv "$sample")
fail() { echo "FAILED: $*" >&2; exit 1; }

# No binary or library loads anything from the current folder: every
# RUNPATH entry is absolute or starts at $ORIGIN (an empty entry is the
# current folder).
check_runpaths() {   # FOLDER LABEL
  local file entry
  while IFS= read -r -d '' file; do
    head -c 4 "$file" | grep -q $'^\x7fELF' || continue
    local runpath
    runpath=$(readelf -d "$file" 2>/dev/null | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]/\2/p')
    [[ -z $runpath ]] && continue
    IFS=: read -r -a entries <<<"$runpath:"
    for entry in "${entries[@]}"; do
      [[ $entry == /* || $entry == '$ORIGIN' || $entry == '$ORIGIN/'* ]] ||
        fail "$2: $file has the RUNPATH [$runpath], an entry of which is the current folder or relative"
    done
  done < <(find "$1" -type f \( -perm -u+x -o -name '*.so*' \) -print0)
}
check_runpaths "$build/bin" "build tree"

check_tree() {   # ROOT (the prefix: bin/, lib/, include/ ...) LABEL
  local root=$1 label=$2
  echo "--- $label: $root"
  check_runpaths "$root" "$label"
  local lib
  for lib in libfcdbfilter.so libbrevix.so libtavorn.so libwinheap.so; do
    [[ -f "$root/lib/fcdb/$lib" && ! -e "$root/lib/$lib" ]] || fail "$label: $lib is not in lib/fcdb alone"
  done
  [[ -s "$root/share/doc/fcdb/copyright" && -s "$root/share/doc/fcdb/changelog.Debian.gz" ]] ||
    fail "$label: no copyright or changelog in share/doc/fcdb"
  [[ "$("$root/bin/fcdb" export -f csv "$sample")" == "$expected" ]] || fail "$label: fcdb's CSV differs"
  bash -c "source '$root/share/bash-completion/completions/fcdb' && complete -p fcdb" >/dev/null ||
    fail "$label: no bash completion of fcdb in share/bash-completion/completions"
  "$root/bin/fcdb" --version | grep -q "^filter 1214" || fail "$label: fcdb --version does not name the filter"
  local manual
  manual=$(MANWIDTH=80 man -l "$root/share/man/man1/fcdb.1.gz" 2>/dev/null)
  grep -q "fcdb export" <<<"$manual" && grep -q "^EXAMPLES" <<<"$manual" ||
    fail "$label: the manual page has no fcdb export or no EXAMPLES"
  [[ $(zcat "$root/share/man/man1/fcdb.1.gz" | sed 's/\\-/-/g') != *"$build"* ]] ||
    fail "$label: the manual page names the build folder"

  cmake -S "$source/tests/install/tiny-host" -B "$work/$label-cmake" -DCMAKE_PREFIX_PATH="$root" \
        -DCMAKE_BUILD_RPATH="$root/lib/fcdb" >/dev/null || fail "$label: find_package(fcdbfilter)"
  cmake --build "$work/$label-cmake" >/dev/null || fail "$label: building with the CMake package"
  local out
  out=$("$work/$label-cmake/tiny_host" "$sample") || fail "$label: the CMake-built host"
  grep -qx "format First Choice (Database)" <<<"$out" && grep -qx "records 5" <<<"$out" ||
    fail "$label: the CMake-built host read: $out"

  local pc="$root/lib/pkgconfig"
  # shellcheck disable=SC2046
  cc -std=c99 -Wall -Wextra -Werror -o "$work/$label-pc" "$source/tests/install/tiny-host/tiny_host.c" \
     $(PKG_CONFIG_PATH="$pc" pkg-config --cflags --libs fcdbfilter) \
     -Wl,-rpath,"$(PKG_CONFIG_PATH="$pc" pkg-config --variable=libdir fcdbfilter)" ||
    fail "$label: building with pkg-config"
  [[ "$("$work/$label-pc" "$sample")" == "$out" ]] || fail "$label: the pkg-config host reads otherwise"
  echo "$out" | head -n 3
}

cmake --install "$build" --prefix "$work/prefix" >/dev/null
check_tree "$work/prefix" install

(cd "$build" && cpack -G DEB -B "$work/cpack" >/dev/null) || fail "cpack -G DEB"
deb=$(ls "$work"/cpack/fcdb_*.deb)
dpkg-deb --field "$deb" Depends | grep -q libc6 || fail "the .deb names no dependencies"
dpkg -x "$deb" "$work/deb"
[[ -x "$work/deb/usr/bin/fcdb" ]] || fail "the .deb has no /usr/bin/fcdb"
check_tree "$work/deb/usr" deb
if command -v lintian >/dev/null; then
  lintian --no-tag-display-limit "$deb" >"$work/lintian.txt" 2>&1 || true
  if grep -q "^E: " "$work/lintian.txt"; then
    cat "$work/lintian.txt" >&2; fail "lintian finds errors in the .deb"
  fi
  echo "lintian: no errors; $(grep -c "^W: " "$work/lintian.txt" || true) warnings"
  grep "^W: " "$work/lintian.txt" || true
else
  echo "lintian is not installed (scripts/install-deps.sh test): the .deb was not checked with it"
fi
echo "the install tree and the .deb work"
