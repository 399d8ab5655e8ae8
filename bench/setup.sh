#!/usr/bin/env bash
# Installs, from Debian's packages, the peers the benchmarks compare against (not needed by the
# build or the tests): xdotool for repeat clicking, cnee (Xnee) for record and replay.
set -euo pipefail
packages=(xdotool cnee)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "installing: ${missing[*]}" >&2
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
