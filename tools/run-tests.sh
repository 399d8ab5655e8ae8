#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the unit tests and the end-to-end tests
# under Xvfb, then the unit tests again under AddressSanitizer+UBSan and the threaded ones under
# ThreadSanitizer, and the action-file loader under libFuzzer for a bounded time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

"$root/tools/install-deps.sh"

build() {  # dir, cmake options...
  local dir=$1
  shift
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAPORA_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
}

echo "== build and test"
build "$root/build"
ctest --test-dir "$root/build" --output-on-failure -j"$jobs"

echo "== AddressSanitizer + UBSan"
build "$root/build-asan" -DTAPORA_REAL_BACKENDS=OFF -DTAPORA_SANITIZE=address,undefined
ctest --test-dir "$root/build-asan" --output-on-failure -j"$jobs" -L unit

echo "== ThreadSanitizer (threaded tests)"
build "$root/build-tsan" -DTAPORA_REAL_BACKENDS=OFF -DTAPORA_SANITIZE=thread
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir "$root/build-tsan" --output-on-failure -j"$jobs" -L unit -R 'RunControl|Dialog|SimScheduler|MainWindow|HotKeys|Playback|WindowThreadQueueTest|Recorder|PositionPicking|StartDuringAWait'

echo "== libFuzzer: the action-file loader (${TAPORA_FUZZ_SECONDS:-20} s)"
CC=clang CXX=clang++ build "$root/build-fuzz" -DTAPORA_FUZZ=ON
work=$(mktemp -d "${TMPDIR:-/tmp}/tapora-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus"
cp "$root/tests/fuzz/corpus/"* "$work/corpus/"
if ! "$root/build-fuzz/tests/fuzz/action_file_fuzzer" -max_total_time="${TAPORA_FUZZ_SECONDS:-20}" -max_len=4096 \
  -print_final_stats=1 "$work/corpus" >"$work/log" 2>&1; then
  cat "$work/log"
  exit 1
fi
grep -E "^(Done|stat::number_of_executed_units)" "$work/log"
