#!/bin/bash
# Runs a command in this source tree inside a Debian system of its own (a chroot), made on first
# use with debootstrap from the mirror this machine's apt names, and returns the command's exit code.
#   tools/in-debian.sh SUITE [COMMAND [ARG...]]     e.g. tools/in-debian.sh trixie tools/run-tests.sh main
# Without a command it opens a shell there. The system lives in build-debian/SUITE/ (or
# $TAPORA_DEBIAN_DIR); the tree is copied to /src in it before each command, and the build folders
# made there stay, so a second run builds only what changed. Needs root (or sudo): the chroot's
# mounts live in a mount namespace of their own and go with the command, however it ends.
set -euo pipefail

if [ $# -lt 1 ]; then
  echo "usage: $0 SUITE [COMMAND [ARG...]]" >&2
  exit 2
fi
suite=$1
shift
case $suite in
  *[!a-z0-9-]*|"") echo "in-debian: not a Debian suite name: $suite" >&2; exit 2 ;;
esac

root=$(cd "$(dirname "$0")/.." && pwd)
if [ "$(id -u)" -ne 0 ]; then
  exec sudo --preserve-env=TAPORA_DEBIAN_DIR,TAPORA_FUZZ_SECONDS "$0" "$suite" "$@"
fi

system=${TAPORA_DEBIAN_DIR:-$root/build-debian/$suite}

# A "deb" source of this machine's own release with the main component: a machine whose network
# reaches only its mirror reaches it there too. Debian's own come first (signed by Debian's
# keyring, or one-line entries without a keyring of their own), before other vendors' archives.
mirrors() {
  local codename
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  {
    # One-line style: deb [options] URI SUITE COMPONENT...
    cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
      awk -v c="$codename" '
        $1 != "deb" { next }
        {
          rank = 1
          if (match($0, /\[[^]]*\]/)) {
            options = substr($0, RSTART, RLENGTH)
            if (options ~ /signed-by=/ && options !~ /debian-archive-keyring/) rank = 2
            $0 = substr($0, 1, RSTART - 1) " " substr($0, RSTART + RLENGTH)
          }
        }
        $3 == c { for (i = 4; i <= NF; i++) if ($i == "main") print rank, $2 }' || true
    # deb822 style: stanzas of Types, URIs, Suites, Components, Signed-By, Enabled.
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -e "$f" ] || continue
      awk -v c="$codename" '
        function flush() {
          if (deb && suite && main && on && uri != "") print (debian ? 0 : 2), uri
          deb = suite = main = debian = 0; on = 1; uri = ""
        }
        BEGIN { on = 1 }
        /^[[:space:]]*$/ { flush(); next }
        /^#/ { next }
        tolower($1) == "types:" { for (i = 2; i <= NF; i++) if ($i == "deb") deb = 1 }
        tolower($1) == "uris:" { uri = $2 }
        tolower($1) == "suites:" { for (i = 2; i <= NF; i++) if ($i == c) suite = 1 }
        tolower($1) == "components:" { for (i = 2; i <= NF; i++) if ($i == "main") main = 1 }
        tolower($1) == "signed-by:" && /debian-archive-keyring/ { debian = 1 }
        tolower($1) == "enabled:" && tolower($2) == "no" { on = 0 }
        END { flush() }' "$f" || true
    done
  } | awk '$2 ~ /^(https?|ftp|file):/' | sort -s -n -k1,1 | awk '{ print $2 }'
}

if [ ! -e "$system/.tapora-ready" ]; then
  "$root/tools/install-deps.sh" debootstrap
  url=$(mirrors | head -n1 || true)
  url=${url:-http://deb.debian.org/debian}
  echo "in-debian: making a Debian $suite system in $system from $url" >&2
  # Only a folder this script began is taken away: never one TAPORA_DEBIAN_DIR names for another use.
  if [ -e "$system" ] && [ ! -e "$system.making" ]; then
    echo "in-debian: $system exists but is no system this script made; remove it or name another" >&2
    exit 1
  fi
  mkdir -p "$(dirname "$system")"
  touch "$system.making"
  rm -rf --one-file-system "$system"
  mkdir -p "$system"
  # In a mount namespace of its own: what debootstrap mounts goes with it, even if it is killed.
  if ! unshare --mount --propagation private debootstrap --variant=minbase "$suite" "$system" "$url" \
    >"$system.log" 2>&1; then
    tail -n 20 "$system.log" >&2
    echo "in-debian: debootstrap failed (the whole log: $system.log)" >&2
    exit 1
  fi
  touch "$system/.tapora-ready"
  rm -f "$system.making"
fi
cp /etc/resolv.conf "$system/etc/resolv.conf" 2>/dev/null || true

# The tree as git sees it (tracked and new files, not the ignored ones); the build folders made
# inside stay.
mkdir -p "$system/src"
find "$system/src" -mindepth 1 -maxdepth 1 ! -name 'build*' -exec rm -rf {} +
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  # Files deleted but not yet removed from git are listed too: only those that exist are copied.
  (cd "$root" && git ls-files -z -co --exclude-standard | while IFS= read -r -d '' f; do
    [ -e "$f" ] && printf '%s\0' "$f"
  done | tar --null -T - -cf -) | tar -xf - -C "$system/src"
else
  tar -C "$root" --exclude='./build*' -cf - . | tar -xf - -C "$system/src"
fi

[ $# -eq 0 ] && set -- bash
# Everything the command needs comes from the system itself; only a few settings cross.
inner_env=(HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8
  "TERM=${TERM:-dumb}")
[ -n "${TAPORA_FUZZ_SECONDS:-}" ] && inner_env+=("TAPORA_FUZZ_SECONDS=$TAPORA_FUZZ_SECONDS")
export TAPORA_SYSTEM=$system
exec unshare --mount --pid --fork --kill-child --propagation private -- bash -c '
  set -e
  s=$TAPORA_SYSTEM
  mount -t proc proc "$s/proc"
  mount -t sysfs sysfs "$s/sys"
  mount --rbind /dev "$s/dev"
  mount -t tmpfs -o mode=1777 tmpfs "$s/tmp"
  mount -t tmpfs -o mode=755 tmpfs "$s/run"
  exec chroot "$s" /usr/bin/env -i "$@"' _ "${inner_env[@]}" bash -c 'cd /src && exec "$@"' _ "$@"
