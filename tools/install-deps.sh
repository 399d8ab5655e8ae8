#!/usr/bin/env bash
# Installs, from Debian's packages, whatever the build, the program and the tests need and the
# machine does not have yet. Works as root and through sudo.
#   tools/install-deps.sh              what the program and its build need
#   tools/install-deps.sh --tests      that and what only the tests need (a Wayland compositor)
#   tools/install-deps.sh PACKAGE...   those packages instead (the benchmarks' peers)
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  clang libclang-rt-dev
  googletest libgtest-dev
  qt6-base-dev libgl-dev libxcb1-dev libxcb-xkb-dev
  fonts-nanum
  xvfb x11-utils x11-xserver-utils x11-xkb-utils xdotool imagemagick
  dbus dbus-daemon at-spi2-core python3 python3-pyatspi python3-gi gir1.2-atspi-2.0
  desktop-file-utils appstream dpkg-dev file
  libsystemd-dev
)
# Never installed for a user who only runs the program.
test_packages=()
# Each backend names its own, in its folder. A name ending in "?" is wanted only where apt has it
# (a library one Debian release has and another not); "NAME?OTHER" only where apt has OTHER too
# (what only the release with OTHER needs).
root="$(cd "$(dirname "$0")/.." && pwd)"
for list in "$root"/src/platform/*/packages.txt; do
  while read -r kind names; do
    case "$kind" in
      build) read -ra more <<<"$names"; packages+=("${more[@]}") ;;
      tests) read -ra more <<<"$names"; test_packages+=("${more[@]}") ;;
    esac
  done <"$list"
done
if [ "${1:-}" = "--tests" ]; then
  packages+=("${test_packages[@]}")
elif [ $# -gt 0 ]; then
  packages=("$@")
fi

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}
offered() {  # whether apt's lists have an installable version
  local candidate
  candidate=$(apt-cache policy "$1" 2>/dev/null | sed -n 's/^ *Candidate: //p')
  [ -n "$candidate" ] && [ "$candidate" != "(none)" ]
}
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
updated=false
update() {
  $updated && return 0
  $sudo apt-get update -qq
  updated=true
}

missing=()
optional=()
for p in "${packages[@]}"; do
  case "$p" in
    *\?*) installed "${p%%\?*}" || optional+=("$p") ;;
    *) installed "$p" || missing+=("$p") ;;
  esac
done
if [ ${#optional[@]} -gt 0 ]; then
  # Lists that have never been fetched (a fresh system) know no package: they are fetched first.
  # Otherwise they are trusted as they are, so that a release without the package costs no update.
  if ! compgen -G "/var/lib/apt/lists/*_Packages*" >/dev/null; then update; fi
  for p in "${optional[@]}"; do
    name=${p%%\?*}
    with=${p#*\?}
    if offered "${with:-$name}" && offered "$name"; then missing+=("$name"); fi
  done
fi
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}" >&2
update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
