#!/usr/bin/env bash
# Installs any missing Debian packages, then builds and runs the whole test suite:
# the Release build (build/) and the AddressSanitizer + UndefinedBehaviorSanitizer build
# (build-asan/). Exits non-zero when anything fails.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
source scripts/setup.sh

install_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

echo "== Release build and tests"
configure_build build -DCMAKE_BUILD_TYPE=Release -DHEIC_WARNINGS_AS_ERRORS=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build and tests"
configure_build build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHEIC_SANITIZE=ON \
  -DHEIC_WARNINGS_AS_ERRORS=ON -DHEIC_BUILD_BENCH=OFF
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" -LE exhaustive

echo "== All tests passed"
