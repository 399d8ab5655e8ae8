#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the unit tests and the end-to-end tests
# under Xvfb, then the unit tests again under AddressSanitizer+UBSan and the threaded ones under
# ThreadSanitizer.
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
  ctest --test-dir "$root/build-tsan" --output-on-failure -j"$jobs" -L unit -R 'RunControl|Dialog|SimScheduler|MainWindow'
