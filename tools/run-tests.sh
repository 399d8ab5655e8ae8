#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the unit tests and the end-to-end tests
# under Xvfb, then the unit tests and the X11 backend's tests again under AddressSanitizer+UBSan and
# under ThreadSanitizer, and the action-file loader under libFuzzer for a bounded time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

"$root/tools/install-deps.sh" --tests

# Every test these builds can hold is required: a missing tool or module stops the configuration
# instead of dropping its tests.
build() {  # dir, cmake options...
  local dir=$1
  shift
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAPORA_WERROR=ON -DTAPORA_REQUIRE_ALL_TESTS=ON "$@"
  cmake --build "$dir" -j"$jobs"
}

# A filter that matches nothing is a failure, not an empty pass.
run_ctest() {  # dir, ctest options...
  local dir=$1
  shift
  ctest --test-dir "$dir" --output-on-failure --no-tests=error -j"$jobs" "$@"
}

echo "== build and test"
build "$root/build"
run_ctest "$root/build"

# The sanitizer builds leave Qt out (Debian's is built for neither sanitizer) and keep the X11 and
# Wayland backends: their tests run under their own Xvfb and sway.
echo "== AddressSanitizer + UBSan"
build "$root/build-asan" -DTAPORA_REAL_BACKENDS=OFF -DTAPORA_X11_BACKEND=ON -DTAPORA_SANITIZE=address,undefined
run_ctest "$root/build-asan" -L unit
run_ctest "$root/build-asan" -L x11
run_ctest "$root/build-asan" -L wayland

echo "== ThreadSanitizer"
build "$root/build-tsan" -DTAPORA_REAL_BACKENDS=OFF -DTAPORA_X11_BACKEND=ON -DTAPORA_SANITIZE=thread
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
run_ctest "$root/build-tsan" -L unit
run_ctest "$root/build-tsan" -L x11
run_ctest "$root/build-tsan" -L wayland
unset TSAN_OPTIONS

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
