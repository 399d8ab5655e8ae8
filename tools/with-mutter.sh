#!/bin/bash
# Runs a command inside a private headless GNOME compositor (virtual monitors of 1280x800 side by
# side) with a session bus of its own, PipeWire, the desktop portal and GNOME's backend for it, and
# returns the command's exit code.
#   tools/with-mutter.sh [--shell] [--outputs N] [--a11y] [--desktop-file FILE]... COMMAND [ARG...]
#
# COMMAND gets WAYLAND_DISPLAY, DBUS_SESSION_BUS_ADDRESS, XDG_RUNTIME_DIR (a private 0700 folder),
# HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_STATE_HOME, TMPDIR (private empty folders) and a dconf
# profile of its own (DCONF_PROFILE: the private user database alone), XDG_SESSION_TYPE=wayland and
# XDG_CURRENT_DESKTOP=GNOME: a developer's own GNOME never loses a setting to a test. DISPLAY,
# SWAYSOCK and I3SOCK are unset. WITH_MUTTER_KEEP=1 keeps the private folder (the logs).
#
# --shell: gnome-shell rather than bare mutter (its top bar, its global shortcuts), on a stand-in
#   system bus of its own (the shell gives up without one; the machine's is never touched). It
#   starts in its overview, as a GNOME session does; the command is run once it has left it.
# --a11y: an accessibility (AT-SPI) bus announced on the private session bus before anything
#   starts, so that tests can read and drive the program's controls and the portal's dialogs.
# --desktop-file FILE: installed in the private XDG_DATA_HOME/applications before the portal starts,
#   as a program's desktop file is in a GNOME session (the portal names a program by it).
set -u

usage() {
  echo "usage: $0 [--shell] [--outputs N] [--a11y] [--desktop-file FILE]... COMMAND [ARG...]" >&2
  exit 2
}

outputs=1
shell=0
a11y=0
desktop_files=()
while [ $# -gt 0 ]; do
  case "$1" in
    --outputs)
      [ $# -ge 2 ] || usage
      outputs=$2
      shift 2
      ;;
    --shell) shell=1; shift ;;
    --a11y) a11y=1; shift ;;
    --desktop-file)
      [ $# -ge 2 ] || usage
      [ -r "$2" ] || { echo "with-mutter: cannot read $2" >&2; exit 2; }
      desktop_files+=("$2")
      shift 2
      ;;
    --) shift; break ;;
    -*) usage ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || usage
case $outputs in
  [1-4]) ;;
  *) echo "with-mutter: --outputs takes 1 to 4" >&2; exit 2 ;;
esac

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
if [ "$shell" = 1 ]; then
  compositor=$(command -v gnome-shell) || { echo "with-mutter: gnome-shell is not installed" >&2; exit 2; }
else
  compositor=$(command -v mutter) || { echo "with-mutter: mutter is not installed" >&2; exit 2; }
fi
frontend=$(find_first /usr/libexec/xdg-desktop-portal /usr/lib/xdg-desktop-portal) ||
  { echo "with-mutter: xdg-desktop-portal is not installed" >&2; exit 2; }
portal_gnome=$(find_first /usr/libexec/xdg-desktop-portal-gnome /usr/lib/xdg-desktop-portal-gnome) ||
  { echo "with-mutter: xdg-desktop-portal-gnome is not installed" >&2; exit 2; }

wait_for_quietly() {  # tries (of 50 ms), test...
  local tries=$1
  shift
  for _ in $(seq 1 "$tries"); do
    "$@" && return 0
    sleep 0.05
  done
  return 1
}
owner_pid() {  # the process that owns a bus name on the private bus, nothing when none does
  [ -S "${runtime:-/nonexistent}/bus" ] || return 0
  busctl --user call org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus \
    GetConnectionUnixProcessID s "$1" 2>/dev/null | sed -n 's/^u //p'
}

top=$(mktemp -d "${TMPDIR:-/tmp}/with-mutter.XXXXXX") || exit 1
pids=()
cleanup() {
  local pid name
  # What the bus started on its own (the permission store, the documents portal, dconf, GNOME's
  # portal backend where the frontend asked for it before we did).
  for name in org.freedesktop.impl.portal.PermissionStore org.freedesktop.portal.Documents ca.desrt.dconf \
    org.freedesktop.impl.portal.desktop.gnome org.freedesktop.portal.Desktop org.gtk.vfs.Daemon; do
    pid=$(owner_pid "$name")
    [ -n "$pid" ] && pids+=("$pid")
  done
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  # Those the bus started are no children of ours: their end is watched.
  for pid in "${pids[@]}"; do
    for _ in $(seq 1 40); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  done
  if mountpoint -q "$top/run/doc" 2>/dev/null; then
    fusermount3 -uz "$top/run/doc" 2>/dev/null || fusermount -uz "$top/run/doc" 2>/dev/null ||
      umount -l "$top/run/doc" 2>/dev/null
  fi
  if [ "${WITH_MUTTER_KEEP:-}" = 1 ]; then
    echo "with-mutter: kept $top" >&2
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
  for _ in $(seq 1 300); do
    "$@" && return 0
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "with-mutter: $what did not start:" >&2
      cat "$top/$what.log" >&2
      exit 1
    fi
    sleep 0.05
  done
  echo "with-mutter: $what did not come up in 15 s" >&2
  cat "$top/$what.log" >&2
  exit 1
}

# Everything the bus may start later (the portals, dconf) inherits its environment: it is set first.
unset DISPLAY SWAYSOCK I3SOCK
export XDG_RUNTIME_DIR=$runtime HOME=$home TMPDIR=$top/tmp
export XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share XDG_STATE_HOME=$home/.local/state
export XDG_CACHE_HOME=$home/.cache
export XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=GNOME WAYLAND_DISPLAY=$socket
export DBUS_SESSION_BUS_ADDRESS="unix:path=$runtime/bus"
# Only the private user database: no system-wide default or lock of this machine's applies.
echo "user-db:user" >"$top/dconf-profile"
export DCONF_PROFILE=$top/dconf-profile
# GLib would pick a memory backend where dconf is missing, and then no setting reaches the shell.
export GSETTINGS_BACKEND=dconf

dbus-daemon --session --nofork --nopidfile --address="$DBUS_SESSION_BUS_ADDRESS" >"$top/bus.log" 2>&1 &
pids+=($!)
wait_for bus "${pids[-1]}" test -S "$runtime/bus"

# Before the portal's backend and the shell, which look for it as they start.
if [ "$a11y" = 1 ]; then
  launcher=/usr/libexec/at-spi-bus-launcher
  [ -x "$launcher" ] || { echo "with-mutter: $launcher is missing (package at-spi2-core)" >&2; exit 1; }
  "$launcher" --launch-immediately >"$top/a11y.log" 2>&1 &
  pids+=($!)
  a11y_bus() {
    dbus-send --session --print-reply=literal --reply-timeout=1000 --dest=org.a11y.Bus /org/a11y/bus \
      org.a11y.Bus.GetAddress >/dev/null 2>&1
  }
  wait_for a11y "${pids[-1]}" a11y_bus
fi

if [ "$shell" = 1 ]; then
  # gnome-shell asks logind about seats where /run/systemd/seats exists and gives up on a bus
  # without it: an empty system bus of our own answers that there is none.
  cat >"$top/system-bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$runtime/system_bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_type="method_return"/>
    <allow send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="signal"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
  </policy>
</busconfig>
EOF
  dbus-daemon --config-file="$top/system-bus.conf" --nofork --nopidfile >"$top/system-bus.log" 2>&1 &
  pids+=($!)
  wait_for system-bus "${pids[-1]}" test -S "$runtime/system_bus"
  export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$runtime/system_bus"
fi

# The screen casts that absolute moves need on an older portal.
if command -v pipewire >/dev/null; then
  pipewire >"$top/pipewire.log" 2>&1 &
  pids+=($!)
  wait_for pipewire "${pids[-1]}" test -S "$runtime/pipewire-0"
  if command -v wireplumber >/dev/null; then
    wireplumber >"$top/wireplumber.log" 2>&1 &
    pids+=($!)
  fi
fi

# A window's opening animation takes no input while it plays: a test's first click on a new window
# would be lost. Written before the compositor reads it.
gsettings set org.gnome.desktop.interface enable-animations false || exit 1

monitors=()
for _ in $(seq 1 "$outputs"); do monitors+=(--virtual-monitor 1280x800); done
"$compositor" --headless --wayland --no-x11 --wayland-display "$socket" "${monitors[@]}" >"$top/compositor.log" 2>&1 &
pids+=($!)
compositor_pid=${pids[-1]}
wait_for compositor "$compositor_pid" test -S "$runtime/$socket"
# The portal backend needs mutter's remote-desktop and screen-cast services, which come after the socket.
mutter_services() {
  [ -n "$(owner_pid org.gnome.Mutter.RemoteDesktop)" ] && [ -n "$(owner_pid org.gnome.Mutter.ScreenCast)" ]
}
wait_for compositor "$compositor_pid" mutter_services

# Starts a bus service unless the bus has started it already: whichever instance wins the name
# serves, and is stopped at the end with the rest.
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
  echo "with-mutter: $what did not come up in 10 s:" >&2
  cat "$top/$what.log" "$top/bus.log" >&2 2>/dev/null
  exit 1
}
remote_desktop() {
  busctl --user get-property org.freedesktop.portal.Desktop /org/freedesktop/portal/desktop \
    org.freedesktop.portal.RemoteDesktop version >/dev/null 2>&1
}
# The portals a GNOME machine has: the KDE portal a test machine may also have would otherwise
# serve what GNOME's lacks (global shortcuts on GNOME 43) and start KDE's daemons.
mkdir "$top/portals" || exit 1
for portal in /usr/share/xdg-desktop-portal/portals/*.portal; do
  case $(basename "$portal") in kde.portal) ;; *) cp "$portal" "$top/portals/" ;; esac
done
export XDG_DESKTOP_PORTAL_DIR=$top/portals
serve portal-gnome org.freedesktop.impl.portal.desktop.gnome true "$portal_gnome"
serve portal org.freedesktop.portal.Desktop remote_desktop "$frontend"

if [ "$shell" = 1 ]; then
  # The shell opens its overview as it starts; a session's user leaves it with Escape, typed here
  # through mutter's own remote desktop (which asks no one). GNOME 43 drops a session's first key:
  # a Shift goes first.
  /usr/bin/python3 - <<'EOF' || { echo "with-mutter: the shell did not leave its overview" >&2; cat "$top/compositor.log" >&2; exit 1; }
import time
import dbus
bus = dbus.SessionBus()
def overview():
    shell = bus.get_object("org.gnome.Shell", "/org/gnome/Shell")
    return bool(shell.Get("org.gnome.Shell", "OverviewActive", dbus_interface="org.freedesktop.DBus.Properties"))
deadline = time.monotonic() + 15
while time.monotonic() < deadline:
    try:
        overview()
        break
    except dbus.DBusException:
        time.sleep(0.05)
rd = bus.get_object("org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop")
path = rd.CreateSession(dbus_interface="org.gnome.Mutter.RemoteDesktop")
session = dbus.Interface(bus.get_object("org.gnome.Mutter.RemoteDesktop", path), "org.gnome.Mutter.RemoteDesktop.Session")
session.Start()
for keysym in (0xFFE1, 0xFF1B):
    session.NotifyKeyboardKeysym(dbus.UInt32(keysym), True)
    session.NotifyKeyboardKeysym(dbus.UInt32(keysym), False)
while overview() and time.monotonic() < deadline:
    time.sleep(0.05)
session.Stop()
raise SystemExit(1 if overview() else 0)
EOF
fi

"$@"
