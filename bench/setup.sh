#!/usr/bin/env bash
# Installs, from Debian's packages, the peers the benchmarks compare against (not needed by the
# build or the tests): xdotool for repeat clicking, cnee (Xnee) for record and replay.
set -euo pipefail
exec "$(dirname "$0")/../tools/install-deps.sh" xdotool cnee
