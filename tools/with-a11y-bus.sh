#!/bin/bash
# Runs a command inside a private D-Bus session that has an accessibility (AT-SPI) bus, so that
# assistive-technology clients such as the end-to-end tests can read and drive a Qt program's
# controls, and returns the command's exit code. Both buses end with the command.
#   tools/with-a11y-bus.sh COMMAND [ARG...]
# Needs DISPLAY when the command talks to X (the bus launcher also advertises itself on the root
# window); usually run as: tools/with-xvfb.sh tools/with-a11y-bus.sh COMMAND...
set -u

if [ $# -eq 0 ]; then
  echo "usage: $0 COMMAND [ARG...]" >&2
  exit 2
fi

launcher=/usr/libexec/at-spi-bus-launcher
if [ ! -x "$launcher" ]; then
  echo "with-a11y-bus: $launcher is missing (package at-spi2-core)" >&2
  exit 1
fi

# First pass: put ourselves inside a fresh session bus; dbus-run-session stops it when we return.
# A caller that already made a private session bus for us sets WITH_A11Y_BUS_SESSION=1 (with-sway.sh).
if [ -z "${WITH_A11Y_BUS_SESSION:-}" ]; then
  WITH_A11Y_BUS_SESSION=1 exec dbus-run-session -- "$0" "$@"
fi
unset WITH_A11Y_BUS_SESSION

# The launcher puts the accessibility bus's socket in the runtime folder, or without one in
# ~/.cache/at-spi/: runs side by side would take that one socket from each other. A desktop session
# always has a runtime folder; a run without one gets its own.
runtime=
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  runtime=$(mktemp -d "${TMPDIR:-/tmp}/with-a11y-bus.XXXXXX") || exit 1
  chmod 700 "$runtime"
  export XDG_RUNTIME_DIR=$runtime
fi

# Our own launcher rather than D-Bus activation: it is then ours to stop, with the bus it started.
"$launcher" --launch-immediately >/dev/null 2>&1 &
launcher_pid=$!
cleanup() {
  if kill -0 "$launcher_pid" 2>/dev/null; then
    kill "$launcher_pid" 2>/dev/null
    wait "$launcher_pid" 2>/dev/null
  fi
  [ -z "$runtime" ] || rm -rf "$runtime"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

bus_address() {
  dbus-send --session --print-reply=literal --reply-timeout=1000 --dest=org.a11y.Bus \
    /org/a11y/bus org.a11y.Bus.GetAddress 2>/dev/null | tr -d ' '
}

address=
for _ in $(seq 1 100); do
  if ! kill -0 "$launcher_pid" 2>/dev/null; then
    echo "with-a11y-bus: at-spi-bus-launcher exited early" >&2
    exit 1
  fi
  address=$(bus_address)
  [ -n "$address" ] && break
  sleep 0.1
done
if [ -z "$address" ]; then
  echo "with-a11y-bus: the accessibility bus did not come up within 10 s" >&2
  exit 1
fi

"$@"
status=$?
exit "$status"
