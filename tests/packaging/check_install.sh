#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a desktop finds there: exactly the
# expected files, a clean desktop entry and metainfo, icons of their sizes, the manual page, and a
# command that answers --version, --help and a wrong option without an X display.
# Usage: check_install.sh BUILD_DIR VERSION
set -euo pipefail
build=$1 version=$2
here=$(cd "$(dirname "$0")" && pwd)
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
diff -u "$here/installed_files.txt" <(cd "$prefix" && find . -type f -printf '%P\n' | LC_ALL=C sort) ||
  fail "installed files differ from installed_files.txt"

out=$(desktop-file-validate "$prefix/share/applications/org.tapora.Tapora.desktop" 2>&1) ||
  fail "desktop-file-validate: $out"
[ -z "$out" ] || fail "desktop-file-validate: $out"
metainfo=$prefix/share/metainfo/org.tapora.Tapora.metainfo.xml
# The project has no homepage to name, and appstreamcli 1.0 warns of that; 0.16 knows no such tag.
validate() { appstreamcli validate --no-net --no-color "$@" "$metainfo" 2>&1; }
if ! out=$(validate --override=url-homepage-missing=info); then
  grep -q "url-homepage-missing' is not recognized" <<<"$out" || fail "appstreamcli: $out"
  out=$(validate) || fail "appstreamcli: $out"
fi
! grep -qE '^[EW]:' <<<"$out" || fail "appstreamcli: $out"
! grep -qE 'https?://' "$prefix/share/metainfo/org.tapora.Tapora.metainfo.xml" || fail "metainfo holds a web address"

for icon in "$prefix"/share/icons/hicolor/*/apps/org.tapora.Tapora.png; do
  dir=$(basename "$(dirname "$(dirname "$icon")")")
  size=$(identify -format '%wx%h' "$icon")
  [ "$size" = "$dir" ] || fail "$icon is $size"
done

zcat "$prefix/share/man/man1/tapora.1.gz" | grep -q '^\.SH ACTION FILES' || fail "manual page"

# No display needed to ask the command.
tapora() { env -u DISPLAY -u WAYLAND_DISPLAY "$prefix/bin/tapora" "$@"; }
[ "$(tapora --version)" = "Tapora $version" ] || fail "--version printed '$(tapora --version)'"
tapora --help | head -1 | grep -q '^Usage: tapora' || fail "--help"
set +e
err=$(tapora --no-such-option 2>&1 >/dev/null)
code=$?
set -e
[ "$code" -eq 2 ] || fail "an unknown option exited $code"
[ "$(wc -l <<<"$err")" -eq 1 ] || fail "an unknown option printed: $err"
echo "installed and checked: $(wc -l <"$here/installed_files.txt") files"
