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
for dep in fonts-nanum qt6-wayland libwayland-client0 libxkbcommon0 libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libx11-6 libxtst6 libxrandr2 libxcb1; do
  grep -qxF "$dep" <<<"$names" || fail "Depends lacks $dep: $depends"
done

diff -u <(sed 's|^|usr/|' "$here/installed_files.txt") \
  <(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./||' | LC_ALL=C sort) ||
  fail "package files differ from installed_files.txt"
echo "$(basename "$deb"): Depends: $depends; Installed-Size: $(dpkg-deb -f "$deb" Installed-Size) KiB"
