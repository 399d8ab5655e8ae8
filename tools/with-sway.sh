#!/bin/bash
# Runs a command inside a private headless sway (one 1920x1080 output at 0,0, no borders, no bar, no
# XWayland) and returns the command's exit code.
#   tools/with-sway.sh [--stage PATH]... [--a11y] [--session-bus] COMMAND [ARG...]
#
# sway refuses to run as root, so as root both sway and COMMAND run as nobody (65534:65534): the
# program, the probes, the accessibility bus and pyatspi must share one user for D-Bus. As any other
# user both run as that user. COMMAND gets WAYLAND_DISPLAY, SWAYSOCK, XDG_RUNTIME_DIR (a private
# 0700 folder), HOME and TMPDIR (private empty folders) and XDG_SESSION_TYPE=wayland; DISPLAY, I3SOCK,
# DBUS_SESSION_BUS_ADDRESS (unless --session-bus) and the XDG_*_HOME folders are unset, as they would
# point at the caller's.
#
# --stage PATH: nobody may be unable to read the caller's files (a CI clone under /root). As root,
#   PATH (a file or a folder) is copied into the private folder, keeping its absolute path below
#   it, and every argument, environment value (or element of a colon-separated one) and the working
#   directory that is PATH or lies below it is rewritten to the copy. Stage sibling folders to keep
#   their relative layout. As another user staging does nothing: the files are already readable.
# --a11y: run COMMAND inside tools/with-a11y-bus.sh (staged with it), for tests that need AT-SPI.
# --session-bus: a private session bus at $XDG_RUNTIME_DIR/bus, started before sway, whose address
#   both sway and COMMAND carry in DBUS_SESSION_BUS_ADDRESS (as in a desktop session), so that what
#   sway's bindings run reaches the programs COMMAND starts. With --a11y the accessibility bus is
#   announced on it instead of on a bus of its own.
#
# SWAY_EXTRA_CONFIG names a file whose text is appended to the config (key bindings, `include`
# lines). Files it includes must be readable by nobody: stage them, and an `include /ABS/PATH` line
# naming a staged path reads the copy. WITH_SWAY_KEEP=1 keeps the private folder (config, sway.log)
# for a look afterwards.
set -u

usage() {
  echo "usage: $0 [--stage PATH]... [--a11y] [--session-bus] COMMAND [ARG...]" >&2
  exit 2
}

here=$(cd "$(dirname "$0")" && pwd)
stage=()
a11y=0
session_bus=0
while [ $# -gt 0 ]; do
  case "$1" in
    --stage)
      [ $# -ge 2 ] || usage
      path=$2
      case "$path" in /*) ;; *) path="$PWD/$path" ;; esac
      if [ ! -e "$path" ]; then
        echo "with-sway: nothing to stage at $path" >&2
        exit 2
      fi
      stage+=("${path%/}")
      shift 2
      ;;
    --a11y) a11y=1; shift ;;
    --session-bus) session_bus=1; shift ;;
    --) shift; break ;;
    -*) usage ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || usage
if [ "$a11y" = 1 ]; then
  stage+=("$here/with-a11y-bus.sh")
  set -- "$here/with-a11y-bus.sh" "$@"
fi
if [ -n "${SWAY_EXTRA_CONFIG:-}" ] && [ ! -r "$SWAY_EXTRA_CONFIG" ]; then
  echo "with-sway: cannot read SWAY_EXTRA_CONFIG=$SWAY_EXTRA_CONFIG" >&2
  exit 2
fi

as_user=()
if [ "$(id -u)" = 0 ]; then
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi

top=$(mktemp -d "${TMPDIR:-/tmp}/with-sway.XXXXXX") || exit 1
sway_pid=
bus_pid=
cleanup() {
  if [ -n "$sway_pid" ] && kill -0 "$sway_pid" 2>/dev/null; then
    kill "$sway_pid" 2>/dev/null
    wait "$sway_pid" 2>/dev/null
  fi
  if [ -n "$bus_pid" ] && kill -0 "$bus_pid" 2>/dev/null; then
    kill "$bus_pid" 2>/dev/null
    wait "$bus_pid" 2>/dev/null
  fi
  if [ "${WITH_SWAY_KEEP:-}" = 1 ]; then
    echo "with-sway: kept $top" >&2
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
# The copies keep their absolute paths below $top/stage. Results go through $rewritten: no
# subshell per value, as the whole environment passes through here.
rewrite() {
  local src
  rewritten=$1
  for src in "${stage[@]}"; do
    if [ "$1" = "$src" ] || [ "${1#"$src"/}" != "$1" ]; then
      rewritten="$top/stage$1"
      return
    fi
  done
}
rewrite_list() {
  local - IFS=: out= item sep=
  set -f
  for item in $1; do
    rewrite "$item"
    out+="$sep$rewritten"
    sep=:
  done
  rewritten=$out
}

workdir=$PWD
env_args=()
if [ ${#as_user[@]} -gt 0 ]; then
  for src in "${stage[@]}"; do
    mkdir -p "$top/stage$(dirname "$src")" && cp -a "$src" "$top/stage$src" || exit 1
  done
  if [ ${#stage[@]} -gt 0 ]; then
    args=()
    for arg in "$@"; do
      rewrite "$arg"
      args+=("$rewritten")
    done
    set -- "${args[@]}"
    while IFS= read -r -d '' entry; do
      name=${entry%%=*}
      value=${entry#*=}
      case "$value" in
        */*)
          rewrite_list "$value"
          [ "$rewritten" = "$value" ] || env_args+=("$name=$rewritten")
          ;;
      esac
    done < <(env -0)
    rewrite "$workdir"
    workdir=$rewritten
  fi
  chown -R 65534:65534 "$top" || exit 1
  # Everything below $top is nobody's; only $top itself needs to let nobody through.
  chmod 0711 "$top"
  if ! "${as_user[@]}" test -x "$top"; then
    echo "with-sway: nobody cannot reach $top; set TMPDIR to a folder others can enter" >&2
    exit 1
  fi
  if ! "${as_user[@]}" test -x "$workdir"; then
    workdir=$home
  fi
fi

config=$top/sway.conf
{
  echo "output HEADLESS-1 resolution 1920x1080 position 0 0"
  echo "default_border none"
  echo "default_floating_border none"
  echo "focus_follows_mouse no"
  echo "xwayland disable"
  if [ -n "${SWAY_EXTRA_CONFIG:-}" ]; then
    # An included file that was staged is read from its copy.
    while IFS= read -r line || [ -n "$line" ]; do
      if [ ${#as_user[@]} -gt 0 ] && [[ $line =~ ^([[:space:]]*include[[:space:]]+)(/[^[:space:]]+)[[:space:]]*$ ]]; then
        rewrite "${BASH_REMATCH[2]}"
        line="${BASH_REMATCH[1]}$rewritten"
        # sway skips an include it cannot read without a word.
        if [[ $rewritten != *[*?[]* ]] && ! "${as_user[@]}" test -r "$rewritten"; then
          echo "with-sway: nobody cannot read $rewritten, included by SWAY_EXTRA_CONFIG; stage it" >&2
          exit 2
        fi
      fi
      printf '%s\n' "$line"
    done <"$SWAY_EXTRA_CONFIG"
  fi
} >"$config" && chmod 0644 "$config" || exit 1

bus_env=(-u DBUS_SESSION_BUS_ADDRESS)
if [ "$session_bus" = 1 ]; then
  bus_address="unix:path=$runtime/bus"
  "${as_user[@]}" dbus-daemon --session --nofork --nopidfile --address="$bus_address" >"$top/bus.log" 2>&1 &
  bus_pid=$!
  for _ in $(seq 1 100); do
    [ -S "$runtime/bus" ] && break
    if ! kill -0 "$bus_pid" 2>/dev/null; then
      echo "with-sway: the session bus did not start:" >&2
      cat "$top/bus.log" >&2
      exit 1
    fi
    sleep 0.05
  done
  bus_env=(DBUS_SESSION_BUS_ADDRESS="$bus_address")
  # with-a11y-bus.sh then uses this bus rather than a session of its own.
  [ "$a11y" = 1 ] && bus_env+=(WITH_A11Y_BUS_SESSION=1)
fi

env -u SWAYSOCK -u I3SOCK -u DISPLAY -u WAYLAND_DISPLAY -u WITH_A11Y_BUS_SESSION "${bus_env[@]}" \
  WLR_BACKENDS=headless WLR_RENDERER=pixman XDG_RUNTIME_DIR="$runtime" HOME="$home" \
  "${as_user[@]}" sway -c "$config" >"$top/sway.log" 2>&1 &
sway_pid=$!

socket=
display=
for _ in $(seq 1 200); do
  if ! kill -0 "$sway_pid" 2>/dev/null; then
    echo "with-sway: sway exited early:" >&2
    cat "$top/sway.log" >&2
    exit 1
  fi
  if [ -z "$socket" ] || [ -z "$display" ]; then
    socket=$(find "$runtime" -maxdepth 1 -name 'sway-ipc.*.sock' -print -quit)
    display=$(find "$runtime" -maxdepth 1 -name 'wayland-*' ! -name '*.lock' -printf '%f\n' -quit)
  fi
  if [ -n "$socket" ] && [ -n "$display" ] &&
     "${as_user[@]}" swaymsg -s "$socket" -t get_version >/dev/null 2>&1; then
    break
  fi
  socket=
  sleep 0.05
done
if [ -z "$socket" ]; then
  echo "with-sway: sway did not answer on its IPC socket within 10 s; its log:" >&2
  cat "$top/sway.log" >&2
  exit 1
fi
# sway starts even when config lines fail; a test would then miss its bindings without a word.
if grep -q 'Error(s) loading config' "$top/sway.log"; then
  echo "with-sway: sway rejected lines of its config:" >&2
  grep 'Error on line' "$top/sway.log" >&2
  exit 1
fi

(
  cd "$workdir" || exit 1
  # bus_env may hold -u, which env takes only before the first assignment.
  exec env -u DISPLAY -u I3SOCK -u XDG_CONFIG_HOME -u XDG_DATA_HOME \
    -u XDG_STATE_HOME -u XDG_CACHE_HOME "${bus_env[@]}" "${env_args[@]}" \
    WAYLAND_DISPLAY="$display" SWAYSOCK="$socket" XDG_RUNTIME_DIR="$runtime" HOME="$home" \
    TMPDIR="$top/tmp" XDG_SESSION_TYPE=wayland "${as_user[@]}" "$@"
)
status=$?
exit "$status"
