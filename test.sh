#!/usr/bin/env bash
# Installs any missing Debian packages, then builds and runs the whole test suite:
# the Release build (build/) and the AddressSanitizer + UndefinedBehaviorSanitizer build
# (build-asan/). Exits non-zero when anything fails.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
source scripts/setup.sh

install_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}"
install_packages_without_services "${CLUSTER_TEST_PACKAGES[@]}"

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
# Tests that need a tool installed above (GNU parallel, Slurm) fail when it is missing, instead of
# skipping as they do when run on their own.
export HEIC_FULL_SUITE=1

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

echo "== ThreadSanitizer build and the tests of code that runs on several threads"
# The background task, the converter's progress reports, and the application's bridge (batches,
# file examination and thumbnails, and the dispatch queues they run on).
tsan_targets=(heic_runtime_tests converter_tests converter_parallel_tests)
tsan_core='TaskTest|WorkerPool|LogCapture|WorkOutcome|ConverterTest|ParallelConversionTest'
tsan_tests="^(${tsan_core})\\."
configure_build build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHEIC_TSAN=ON \
  -DHEIC_WARNINGS_AS_ERRORS=ON -DHEIC_BUILD_BENCH=OFF
# The target list is read whole first: grep -q stopping early would fail the pipe under pipefail.
build_targets=$(cmake --build build-tsan --target help)
if grep -q '^app_core_tests:' <<< "$build_targets"; then
  tsan_targets+=(app_core_tests)
  tsan_tests="^(${tsan_core}|ConversionBatchTest|HEICFileTest|DispatchQueue)\\."
fi
cmake --build build-tsan -j "$jobs" --target "${tsan_targets[@]}"
# Qt and the other system libraries are not built with ThreadSanitizer: what they do inside
# themselves is left unchecked (their locks are invisible to it), while the program's own
# accesses, including those of Qt's inline code, are all checked.
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ignore_noninstrumented_modules=1" \
  ctest --test-dir build-tsan --output-on-failure -j "$jobs" -R "$tsan_tests"

echo "== Fuzz smoke: each fuzz target for 10 s"
./fuzz.sh 10

echo "== All tests passed"
