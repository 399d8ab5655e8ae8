#!/usr/bin/env bash
# Builds the Debian package from the build folder and checks its name, its dependencies and that it
# holds exactly the installed files under /usr.
# Usage: check_package.sh BUILD_DIR VERSION
set -euo pipefail
build=$1 version=$2
here=$(cd "$(dirname "$0")" && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$out" >/dev/null)
deb="$out/tapora_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no $(basename "$deb"); made: $(ls "$out")"

[ "$(dpkg-deb -f "$deb" Package)" = tapora ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "version"
depends=$(dpkg-deb -f "$deb" Depends)
names=$(sed 's/([^)]*)//g; s/,/\n/g' <<<"$depends" | awk '{print $1}')
# The libraries by the package that holds each on this machine: Debian renames some packages
# (libqt6core6 became libqt6core6t64 in Debian 13).
owner() {  # soname
  { dpkg-query -S "*/$1" 2>/dev/null || true; } | { grep -v '^diversion' || true; } | head -n1 | cut -d: -f1
}
deps=(fonts-nanum qt6-wayland)
for soname in libwayland-client.so.0 libxkbcommon.so.0 libc.so.6 libstdc++.so.6 libQt6Core.so.6 libQt6Gui.so.6 \
  libQt6Widgets.so.6 libX11.so.6 libXtst.so.6 libXrandr.so.2 libxcb.so.1; do
  package=$(owner "$soname")
  [ -n "$package" ] || fail "no package of this machine holds $soname"
  deps+=("$package")
done
for dep in "${deps[@]}"; do
  grep -qxF "$dep" <<<"$names" || fail "Depends lacks $dep: $depends"
done

diff -u <(sed 's|^|usr/|' "$here/installed_files.txt") \
  <(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./||' | LC_ALL=C sort) ||
  fail "package files differ from installed_files.txt"
echo "$(basename "$deb"): Depends: $depends; Installed-Size: $(dpkg-deb -f "$deb" Installed-Size) KiB"
