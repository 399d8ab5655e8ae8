#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the unit tests and the end-to-end tests
# under Xvfb and sway, then the unit tests and the backends' tests again under AddressSanitizer+UBSan
# and under ThreadSanitizer, the action-file loader under libFuzzer for a bounded time, and, on a
# Debian older than 13, the first stage again inside a Debian 13 system of its own.
#   tools/run-tests.sh               every stage this machine runs
#   tools/run-tests.sh STAGE...      only those: main, asan, tsan, fuzz, debian13
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

stages=("$@")
if [ ${#stages[@]} -eq 0 ]; then
  stages=(main asan tsan fuzz)
  # Debian 13's libraries (Qt 6.8, sway 1.10, at-spi 2.56, GCC 14) are what most desktops run: a
  # Debian 12 machine checks them too. The sanitizers and the fuzzer run here only.
  version=$(. /etc/os-release && echo "${ID:-}:${VERSION_ID:-}")
  case $version in
    debian:[0-9]|debian:1[0-2]) stages+=(debian13) ;;
  esac
fi
for stage in "${stages[@]}"; do
  case $stage in
    main|asan|tsan|fuzz|debian13) ;;
    *) echo "run-tests: unknown stage $stage (main, asan, tsan, fuzz, debian13)" >&2; exit 2 ;;
  esac
done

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

stage_main() {
  echo "== build and test"
  build "$root/build"
  run_ctest "$root/build"
}

# The sanitizer builds leave Qt out (Debian's is built for neither sanitizer) and keep the X11 and
# Wayland backends: their tests run under their own Xvfb and sway.
stage_asan() {
  echo "== AddressSanitizer + UBSan"
  build "$root/build-asan" -DTAPORA_REAL_BACKENDS=OFF -DTAPORA_X11_BACKEND=ON -DTAPORA_SANITIZE=address,undefined
  run_ctest "$root/build-asan" -L unit
  run_ctest "$root/build-asan" -L x11
  run_ctest "$root/build-asan" -L wayland
}

stage_tsan() {
  echo "== ThreadSanitizer"
  build "$root/build-tsan" -DTAPORA_REAL_BACKENDS=OFF -DTAPORA_X11_BACKEND=ON -DTAPORA_SANITIZE=thread
  export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
  run_ctest "$root/build-tsan" -L unit
  run_ctest "$root/build-tsan" -L x11
  run_ctest "$root/build-tsan" -L wayland
  unset TSAN_OPTIONS
}

stage_fuzz() {
  echo "== libFuzzer: the action-file loader (${TAPORA_FUZZ_SECONDS:-20} s)"
  CC=clang CXX=clang++ build "$root/build-fuzz" -DTAPORA_FUZZ=ON
  local work
  work=$(mktemp -d "${TMPDIR:-/tmp}/tapora-fuzz.XXXXXX")
  mkdir "$work/corpus"
  cp "$root/tests/fuzz/corpus/"* "$work/corpus/"
  if ! "$root/build-fuzz/tests/fuzz/action_file_fuzzer" -max_total_time="${TAPORA_FUZZ_SECONDS:-20}" -max_len=4096 \
    -print_final_stats=1 "$work/corpus" >"$work/log" 2>&1; then
    cat "$work/log"
    rm -rf "$work"
    return 1
  fi
  grep -E "^(Done|stat::number_of_executed_units)" "$work/log"
  rm -rf "$work"
}

stage_debian13() {
  echo "== Debian 13 (trixie): build and test"
  "$root/tools/in-debian.sh" trixie tools/run-tests.sh main
}

for stage in "${stages[@]}"; do
  start=$SECONDS
  "stage_$stage"
  echo "== $stage: $((SECONDS - start)) s"
done
