#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan, into build-fuzz/) and runs each of them for
# SECONDS (default 60) under memory limits and a per-input timeout:
#
#   ./fuzz.sh [SECONDS] [TARGET...]      TARGET: box_parser, heic_file, conversion (default all)
#
# Seeds are generated afresh by build-fuzz/bin/fuzz_seeds; what the fuzzer finds interesting
# accumulates in fuzz/corpus/TARGET/ (git-ignored). Any crash, leak, undefined behaviour,
# out-of-memory or timeout fails the script and leaves its reproducer in fuzz/artifacts/TARGET/;
# replay it with build-fuzz/bin/fuzz_TARGET FILE. Exits non-zero on the first finding.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
source scripts/setup.sh

seconds=${1:-60}
if [ "$#" -gt 0 ]; then
  shift
fi
targets=("$@")
if [ "${#targets[@]}" -eq 0 ]; then
  targets=(box_parser heic_file conversion)
fi

install_packages "${BUILD_PACKAGES[@]}" libgtest-dev clang-14 libfuzzer-14-dev libclang-rt-14-dev

build=build-fuzz
CC=clang-14 CXX=clang++-14 configure_build "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHEIC_FUZZ=ON \
  -DHEIC_BUILD_APP=OFF -DHEIC_BUILD_TESTS=OFF -DHEIC_BUILD_BENCH=OFF
cmake --build "$build" -j "$(nproc)" --target fuzz_seeds "${targets[@]/#/fuzz_}"

seeds=$build/seeds
rm -rf "$seeds"
mkdir -p "$seeds" "$build/logs"
if ! "$build/bin/fuzz_seeds" "$seeds" 2>"$build/logs/seeds.log"; then
  cat "$build/logs/seeds.log" >&2
  exit 1
fi

# Outputs of whole conversions go to memory when a tmpfs is at hand.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  export TMPDIR=/dev/shm
fi
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

for target in "${targets[@]}"; do
  corpus=fuzz/corpus/$target
  artifacts=fuzz/artifacts/$target
  log=$build/logs/$target.log
  mkdir -p "$corpus" "$artifacts"
  echo "== fuzz_$target for ${seconds} s (log: $log)"
  status=0
  "$build/bin/fuzz_$target" "$corpus" "$seeds" \
    -dict=fuzz/isobmff.dict \
    -max_total_time="$seconds" \
    -rss_limit_mb=2048 -malloc_limit_mb=1024 -timeout=10 \
    -artifact_prefix="$artifacts/" \
    -print_final_stats=1 >"$log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    tail -n 80 "$log" >&2
    echo "fuzz_$target: finding (exit status $status); reproducer in $artifacts/:" >&2
    ls -t "$artifacts" | head -n 3 >&2
    exit 1
  fi
  grep -E '^(#[0-9]+[[:space:]]+DONE|stat::number_of_executed_units|stat::peak_rss_mb)' "$log" || true
done
echo "== Fuzzing found nothing"
