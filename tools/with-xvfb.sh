#!/bin/bash
# Runs a command against a private Xvfb display (1920x1080, 24-bit) and returns the command's exit
# code. The server picks a free display number itself (-displayfd), so parallel runs never collide.
#   tools/with-xvfb.sh COMMAND [ARG...]
# XVFB_SCREEN overrides the screen geometry (default 1920x1080x24).
set -u

if [ $# -eq 0 ]; then
  echo "usage: $0 COMMAND [ARG...]" >&2
  exit 2
fi

workdir=$(mktemp -d "${TMPDIR:-/tmp}/with-xvfb.XXXXXX") || exit 1
xvfb_pid=
cleanup() {
  if [ -n "$xvfb_pid" ] && kill -0 "$xvfb_pid" 2>/dev/null; then
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
  fi
  rm -rf "$workdir"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# -noreset: the server keeps its state when its last client leaves, so a test that connects several
# times in a row sees one server throughout.
Xvfb -displayfd 3 -screen 0 "${XVFB_SCREEN:-1920x1080x24}" -nolisten tcp -noreset \
  3>"$workdir/display" >"$workdir/xvfb.log" 2>&1 &
xvfb_pid=$!

display=
for _ in $(seq 1 100); do
  if ! kill -0 "$xvfb_pid" 2>/dev/null; then
    echo "with-xvfb: Xvfb exited early:" >&2
    cat "$workdir/xvfb.log" >&2
    exit 1
  fi
  # Xvfb writes the number (and a newline) once it accepts connections.
  if [ -s "$workdir/display" ] && [ "$(tail -c1 "$workdir/display" | od -An -c | tr -d ' ')" = '\n' ]; then
    display=":$(head -n1 "$workdir/display")"
    if DISPLAY="$display" xdpyinfo >/dev/null 2>&1; then
      break
    fi
  fi
  sleep 0.1
done
if [ -z "$display" ] || ! DISPLAY="$display" xdpyinfo >/dev/null 2>&1; then
  echo "with-xvfb: Xvfb did not answer within 10 s" >&2
  cat "$workdir/xvfb.log" >&2
  exit 1
fi

export DISPLAY="$display"
"$@"
status=$?
exit "$status"
