#!/bin/bash
# Runs a command inside a private headless KWin (virtual outputs of 1280x800 side by side, no lock
# screen) with a session bus of its own, PipeWire, the desktop portal and KDE's backend for it, and
# returns the command's exit code.
#   tools/with-kwin.sh [--outputs N] COMMAND [ARG...]
#
# COMMAND gets WAYLAND_DISPLAY, DBUS_SESSION_BUS_ADDRESS, XDG_RUNTIME_DIR (a private 0700 folder),
# HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_STATE_HOME and TMPDIR (private empty folders),
# XDG_SESSION_TYPE=wayland and XDG_CURRENT_DESKTOP=KDE: a developer's own Plasma never loses a
# shortcut or a setting to a test. DISPLAY, SWAYSOCK and I3SOCK are unset. WITH_KWIN_KEEP=1 keeps
# the private folder (the logs) for a look afterwards.
set -u

usage() {
  echo "usage: $0 [--outputs N] COMMAND [ARG...]" >&2
  exit 2
}

outputs=1
while [ $# -gt 0 ]; do
  case "$1" in
    --outputs)
      [ $# -ge 2 ] || usage
      outputs=$2
      shift 2
      ;;
    --) shift; break ;;
    -*) usage ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || usage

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

top=$(mktemp -d "${TMPDIR:-/tmp}/with-kwin.XXXXXX") || exit 1
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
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
mkdir -p "$home/.config" "$home/.local/share" "$home/.local/state" "$home/.cache" || exit 1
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
export XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=KDE WAYLAND_DISPLAY=$socket
export DBUS_SESSION_BUS_ADDRESS="unix:path=$runtime/bus"

dbus-daemon --session --nofork --nopidfile --address="$DBUS_SESSION_BUS_ADDRESS" >"$top/bus.log" 2>&1 &
pids+=($!)
wait_for bus "${pids[-1]}" test -S "$runtime/bus"

# The packaged binary carries a file capability that a root without it may not exec; KWin also
# finds its own parts by its name, which the copy keeps.
cp "$kwin" "$top/kwin_wayland" || exit 1
KWIN_COMPOSE=Q "$top/kwin_wayland" --virtual --width 1280 --height 800 --output-count "$outputs" \
  --no-lockscreen --socket "$socket" >"$top/kwin.log" 2>&1 &
pids+=($!)
wait_for kwin "${pids[-1]}" test -S "$runtime/$socket"

# The screen cast that absolute moves need on an older portal.
if command -v pipewire >/dev/null; then
  pipewire >"$top/pipewire.log" 2>&1 &
  pids+=($!)
  wait_for pipewire "${pids[-1]}" test -S "$runtime/pipewire-0"
  if command -v wireplumber >/dev/null; then
    wireplumber >"$top/wireplumber.log" 2>&1 &
    pids+=($!)
  fi
fi

QT_QPA_PLATFORM=wayland "$portal_kde" >"$top/portal-kde.log" 2>&1 &
pids+=($!)
wait_for portal-kde "${pids[-1]}" busctl --user status org.freedesktop.impl.portal.desktop.kde >/dev/null 2>&1
"$frontend" >"$top/portal.log" 2>&1 &
pids+=($!)
remote_desktop() {
  busctl --user get-property org.freedesktop.portal.Desktop /org/freedesktop/portal/desktop \
    org.freedesktop.portal.RemoteDesktop version >/dev/null 2>&1
}
wait_for portal "${pids[-1]}" remote_desktop

"$@"
