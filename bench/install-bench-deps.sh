#!/usr/bin/env bash
# Installs, from Debian's packages, what the benchmarks compare against: cnee (Xnee's recorder).
set -euo pipefail
dpkg-query -W -f='${Status}' cnee 2>/dev/null | grep -q "install ok installed" && exit 0
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends cnee >/dev/null
