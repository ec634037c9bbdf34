#!/usr/bin/env bash
# Installs the Debian packages of the groups given (default: build; "all" for
# every group) that this machine lacks, from scripts/packages.txt. Run as
# root, or as a user who may use sudo.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
list="$here/packages.txt"

groups=("$@")
((${#groups[@]})) || groups=(build)
if [[ " ${groups[*]} " == *" all "* ]]; then
  mapfile -t groups < <(awk '!/^#/ && NF { print $1 }' "$list")
fi

wanted=()
for g in "${groups[@]}"; do
  line=$(awk -v g="$g" '$1 == g { $1 = ""; print }' "$list")
  [[ -n "$line" ]] || { echo "install-deps: no package group \"$g\" in $list" >&2; exit 2; }
  read -r -a pkgs <<<"$line"
  wanted+=("${pkgs[@]}")
done

missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
((${#missing[@]})) || exit 0

as_root=()
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null || { echo "install-deps: run as root to install: ${missing[*]}" >&2; exit 1; }
  as_root=(sudo)
fi
echo "installing: ${missing[*]}"
"${as_root[@]}" apt-get update
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
