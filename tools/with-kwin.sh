#!/bin/bash
# Runs a command inside a private headless KWin (virtual outputs of 1280x800 side by side, no lock
# screen) with a session bus of its own, PipeWire, the desktop portal and KDE's backend for it, and
# returns the command's exit code.
#   tools/with-kwin.sh [--outputs N] [--a11y] [--free-ctrl-f2-f3] [--window-rules FILE] [--desktop-file FILE]... COMMAND [ARG...]
#
# COMMAND gets WAYLAND_DISPLAY, DBUS_SESSION_BUS_ADDRESS, XDG_RUNTIME_DIR (a private 0700 folder),
# HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_STATE_HOME and TMPDIR (private empty folders),
# XDG_SESSION_TYPE=wayland and XDG_CURRENT_DESKTOP=KDE: a developer's own Plasma never loses a
# shortcut or a setting to a test. DISPLAY, SWAYSOCK and I3SOCK are unset. WITH_KWIN_KEEP=1 keeps
# the private folder (the logs) for a look afterwards.
#
# --a11y: run COMMAND inside tools/with-a11y-bus.sh, its accessibility bus announced on the private
#   session bus (for tests that need AT-SPI).
# --free-ctrl-f2-f3: KWin starts with its "Switch to Desktop 2" and "3" (Ctrl+F2, Ctrl+F3) set to
#   none, as a user frees them in System Settings; without it they are KWin's, as by default.
# --window-rules FILE: KWin starts with FILE as its window rules (kwinrulesrc), so that tests know
#   where windows are; a rule read later would move a window already shown.
# --desktop-file FILE: installed in the private XDG_DATA_HOME/applications before the portal starts,
#   as a program's desktop file is in a Plasma session (the portal names a program by it, and reads
#   the folder only as it starts).
set -u

usage() {
  echo "usage: $0 [--outputs N] [--a11y] [--free-ctrl-f2-f3] [--window-rules FILE] [--desktop-file FILE]... COMMAND [ARG...]" >&2
  exit 2
}

here=$(cd "$(dirname "$0")" && pwd)
outputs=1
a11y=0
free_keys=0
rules=
desktop_files=()
while [ $# -gt 0 ]; do
  case "$1" in
    --outputs)
      [ $# -ge 2 ] || usage
      outputs=$2
      shift 2
      ;;
    --a11y) a11y=1; shift ;;
    --free-ctrl-f2-f3) free_keys=1; shift ;;
    --desktop-file)
      [ $# -ge 2 ] || usage
      [ -r "$2" ] || { echo "with-kwin: cannot read $2" >&2; exit 2; }
      desktop_files+=("$2")
      shift 2
      ;;
    --window-rules)
      [ $# -ge 2 ] || usage
      rules=$2
      [ -r "$rules" ] || { echo "with-kwin: cannot read $rules" >&2; exit 2; }
      shift 2
      ;;
    --) shift; break ;;
    -*) usage ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || usage
if [ "$a11y" = 1 ]; then
  set -- "$here/with-a11y-bus.sh" "$@"
fi

find_first() {
  local candidate
  for candidate in "$@"; do
    if [ -x "$candidate" ]; then
      echo "$candidate"
      return 0
    fi
  done
  return 1
}
kwin=$(command -v kwin_wayland) || { echo "with-kwin: kwin_wayland is not installed" >&2; exit 2; }
frontend=$(find_first /usr/libexec/xdg-desktop-portal /usr/lib/xdg-desktop-portal) ||
  { echo "with-kwin: xdg-desktop-portal is not installed" >&2; exit 2; }
portal_kde=$(find_first /usr/libexec/xdg-desktop-portal-kde /usr/lib/*/libexec/xdg-desktop-portal-kde) ||
  { echo "with-kwin: xdg-desktop-portal-kde is not installed" >&2; exit 2; }

wait_for_quietly() {  # tries (of 50 ms), test...
  local tries=$1
  shift
  for _ in $(seq 1 "$tries"); do
    "$@" && return 0
    sleep 0.05
  done
  return 1
}
name_free() { [ -z "$(owner_pid "$1")" ]; }
owner_pid() {  # the process that owns a bus name on the private bus, nothing when none does
  [ -S "${runtime:-/nonexistent}/bus" ] || return 0
  busctl --user call org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus \
    GetConnectionUnixProcessID s "$1" 2>/dev/null | sed -n 's/^u //p'
}

top=$(mktemp -d "${TMPDIR:-/tmp}/with-kwin.XXXXXX") || exit 1
pids=()
cleanup() {
  local pid name
  # What the bus started on its own for the command (the permission store, the documents portal).
  for name in org.freedesktop.impl.portal.PermissionStore org.freedesktop.portal.Documents; do
    pid=$(owner_pid "$name")
    [ -n "$pid" ] && pids+=("$pid")
  done
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  # Those the bus started are no children of ours: their end is watched.
  for pid in "${pids[@]}"; do
    for _ in $(seq 1 40); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  done
  # The documents portal's file system, where it could mount one, outlives it.
  if mountpoint -q "$top/run/doc" 2>/dev/null; then
    fusermount3 -uz "$top/run/doc" 2>/dev/null || fusermount -uz "$top/run/doc" 2>/dev/null ||
      umount -l "$top/run/doc" 2>/dev/null
  fi
  if [ "${WITH_KWIN_KEEP:-}" = 1 ]; then
    echo "with-kwin: kept $top" >&2
  else
    rm -rf "$top"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

runtime=$top/run
home=$top/home
mkdir -m 0700 "$runtime" "$home" "$top/tmp" || exit 1
mkdir -p "$home/.config" "$home/.local/share/applications" "$home/.local/state" "$home/.cache" || exit 1
for file in "${desktop_files[@]}"; do
  cp "$file" "$home/.local/share/applications/" || exit 1
done
socket=wayland-tapora

wait_for() {  # what, pid, test...
  local what=$1 pid=$2
  shift 2
  for _ in $(seq 1 200); do
    "$@" && return 0
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "with-kwin: $what did not start:" >&2
      cat "$top/$what.log" >&2
      exit 1
    fi
    sleep 0.05
  done
  echo "with-kwin: $what did not come up in 10 s" >&2
  exit 1
}

# Everything the bus may start later (the portals) inherits its environment: it is set first.
unset DISPLAY SWAYSOCK I3SOCK KDE_FULL_SESSION
export XDG_RUNTIME_DIR=$runtime HOME=$home TMPDIR=$top/tmp
export XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share XDG_STATE_HOME=$home/.local/state
export XDG_CACHE_HOME=$home/.cache
# As Plasma's own session does: KWin offers its screen-cast protocol only to a program that a
# desktop file names, found through KService's cache, which is built from this menu.
if [ -e /etc/xdg/menus/plasma-applications.menu ]; then export XDG_MENU_PREFIX=plasma-; fi
export XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=KDE WAYLAND_DISPLAY=$socket
export DBUS_SESSION_BUS_ADDRESS="unix:path=$runtime/bus"

dbus-daemon --session --nofork --nopidfile --address="$DBUS_SESSION_BUS_ADDRESS" >"$top/bus.log" 2>&1 &
pids+=($!)
wait_for bus "${pids[-1]}" test -S "$runtime/bus"

# Read by KWin's global shortcuts as they start: the keys' own entries, their defaults kept.
if [ "$free_keys" = 1 ]; then
  cat >"$XDG_CONFIG_HOME/kglobalshortcutsrc" <<'EOF'
[kwin]
Switch to Desktop 2=none,Ctrl+F2,Switch to Desktop 2
Switch to Desktop 3=none,Ctrl+F3,Switch to Desktop 3
EOF
fi
if [ -n "$rules" ]; then
  cp "$rules" "$XDG_CONFIG_HOME/kwinrulesrc" || exit 1
fi

# The screen cast that absolute moves need on an older portal; before KWin, which may start the
# portal at once.
if command -v pipewire >/dev/null; then
  pipewire >"$top/pipewire.log" 2>&1 &
  pids+=($!)
  wait_for pipewire "${pids[-1]}" test -S "$runtime/pipewire-0"
  if command -v wireplumber >/dev/null; then
    wireplumber >"$top/wireplumber.log" 2>&1 &
    pids+=($!)
  fi
fi

# The packaged binary carries a file capability that a root without it may not exec; KWin also
# finds its own parts by its name, which the copy keeps.
cp "$kwin" "$top/kwin_wayland" || exit 1
KWIN_COMPOSE=Q "$top/kwin_wayland" --virtual --width 1280 --height 800 --output-count "$outputs" \
  --no-lockscreen --socket "$socket" >"$top/kwin.log" 2>&1 &
pids+=($!)
wait_for kwin "${pids[-1]}" test -S "$runtime/$socket"
# KWin's socket is up before its plugins are; a portal backend that looks before them finds no
# screen cast and fails every session (kwin-common holds KWin 6's plugins).
screencast_loaded() {
  busctl --user get-property org.kde.KWin /Plugins org.kde.KWin.Plugins LoadedPlugins 2>/dev/null | grep -q screencast
}
if ! wait_for_quietly 200 screencast_loaded; then
  echo "with-kwin: KWin loaded no screen-cast plugin (is kwin-common installed?)" >&2
  cat "$top/kwin.log" >&2
  exit 1
fi

# KWin 6 has the frontend started as it starts, and the frontend its backend at once, before KWin's
# plugins are there: once the bus has finished starting them (its log says so), both go, to be
# started again below.
activation_settled() {  # bus name
  local asked done
  asked=$(grep -c "Activating service name='$1'" "$top/bus.log")
  done=$(grep -c -e "Successfully activated service '$1'" -e "Activated service '$1' failed" "$top/bus.log")
  [ "$asked" -le "$done" ]
}
for name in org.freedesktop.portal.Desktop org.freedesktop.impl.portal.desktop.kde; do
  if ! wait_for_quietly 200 activation_settled "$name"; then
    echo "with-kwin: the bus did not finish starting $name" >&2
    exit 1
  fi
done
for name in org.freedesktop.portal.Desktop org.freedesktop.impl.portal.desktop.kde; do
  pid=$(owner_pid "$name")
  [ -n "$pid" ] || continue
  kill "$pid" 2>/dev/null
  if ! wait_for_quietly 200 name_free "$name"; then
    echo "with-kwin: $name did not go away" >&2
    exit 1
  fi
done

# Starts a bus service unless the bus has started it already (the frontend has its backend
# activated): whichever instance wins the name serves, and is stopped at the end with the rest.
serve() {  # what, bus name, ready test, command...
  local what=$1 name=$2 ready=$3 pid="" owner
  shift 3
  if [ -z "$(owner_pid "$name")" ]; then
    "$@" >"$top/$what.log" 2>&1 &
    pid=$!
    pids+=("$pid")
  fi
  for _ in $(seq 1 200); do
    owner=$(owner_pid "$name")
    if [ -n "$owner" ] && $ready; then
      [ "$owner" = "$pid" ] || pids+=("$owner")
      return 0
    fi
    sleep 0.05
  done
  echo "with-kwin: $what did not come up in 10 s:" >&2
  cat "$top/$what.log" "$top/bus.log" >&2 2>/dev/null
  exit 1
}
remote_desktop() {
  busctl --user get-property org.freedesktop.portal.Desktop /org/freedesktop/portal/desktop \
    org.freedesktop.portal.RemoteDesktop version >/dev/null 2>&1
}
QT_QPA_PLATFORM=wayland serve portal-kde org.freedesktop.impl.portal.desktop.kde true "$portal_kde"
serve portal org.freedesktop.portal.Desktop remote_desktop "$frontend"

# with-a11y-bus.sh then announces its bus on this one rather than on a session of its own.
if [ "$a11y" = 1 ]; then
  WITH_A11Y_BUS_SESSION=1 "$@"
else
  "$@"
fi
