#!/usr/bin/env bash
# fetch-source.sh NAME DEST: the upstream source of NAME (a row of
# cmake/third-party.txt), downloaded once from Debian's source package into
# a cache folder, checked by its SHA-256 and unpacked into DEST (which then
# holds the source tree's top folder). Prints the path of that top folder.
#
# The cache is $FCDB_SOURCE_CACHE, by default build/sources in the checkout.
# apt's own configuration is not touched: a private sources list of deb-src
# lines is made from the machine's deb lines.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
name=${1:?name}; dest=${2:?destination}
read -r _ package tarball sha256 < <(awk -v n="$name" '!/^#/ && $1 == n' "$top/cmake/third-party.txt") ||
  { echo "fetch-source: $name is not in cmake/third-party.txt" >&2; exit 2; }
cache=${FCDB_SOURCE_CACHE:-$top/build/sources}
mkdir -p "$cache"
exec 9>"$cache/.lock"
flock 9   # configures of several presets may fetch at once

check() { [[ -f "$cache/$tarball" ]] && echo "$sha256  $cache/$tarball" | sha256sum --check --status; }
if ! check; then
  apt_dir="$cache/.apt"
  mkdir -p "$apt_dir/parts" "$apt_dir/lists/partial"
  found=0
  for f in /etc/apt/sources.list.d/*.sources; do
    [[ -f "$f" ]] || continue
    sed 's/^Types:.*$/Types: deb-src/' "$f" >"$apt_dir/parts/$(basename "$f")"; found=1
  done
  if [[ -f /etc/apt/sources.list ]]; then
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list >"$apt_dir/parts/main.list"; found=1
  fi
  ((found)) || { echo "fetch-source: no apt sources on this machine" >&2; exit 1; }
  apt=(apt-get -q -o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$apt_dir/parts"
       -o "Dir::State::Lists=$apt_dir/lists" -o APT::Sandbox::User=root)
  "${apt[@]}" update >&2
  (cd "$cache" && "${apt[@]}" source --download-only "$package" >&2)
  check || { echo "fetch-source: $tarball from Debian's $package does not have the SHA-256 $sha256" >&2; exit 1; }
fi

mkdir -p "$dest"
folder=$(tar -tf "$cache/$tarball" | sed -n '1s#/.*##p')
if [[ ! -f "$dest/$folder/.fcdb-unpacked-$sha256" ]]; then
  rm -rf "${dest:?}/$folder"
  tar -xf "$cache/$tarball" -C "$dest"
  touch "$dest/$folder/.fcdb-unpacked-$sha256"
fi
echo "$dest/$folder"
