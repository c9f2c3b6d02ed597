#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan, into build-fuzz/) and runs each of them for
# SECONDS (default 60), one after the other in one process each, under memory limits and a
# per-input timeout:
#
#   ./fuzz.sh [SECONDS] [TARGET...]
#
#   TARGET: box_parser, heic_file, conversion (whole conversions with the choices a person can
#   make, read from the input: fuzz/ConversionChoices.hpp), metadata (exiv2 and Little CMS over
#   hostile Exif, XMP and ICC bytes: fuzz/MetadataOperations.hpp); default all four.
#
# The long campaign runs one target at a time for 30 minutes:
#
#   ./fuzz.sh 1800 conversion
#   ./fuzz.sh 1800 metadata
#
# Seeds are generated afresh by build-fuzz/bin/fuzz_seeds into build-fuzz/seeds/TARGET/ (files
# and metadata made by the test fixtures only); what the fuzzer finds interesting accumulates
# in fuzz/corpus/TARGET/ (git-ignored), which each later run starts from, so a campaign goes on
# where the last one stopped. Never commit a corpus grown from other files than the seeds.
# Each target's dictionary is put together in build-fuzz/dicts/ from fuzz/*.dict.
#
# After each target the script prints, and appends to build-fuzz/logs/summary.txt, what a
# campaign's note needs: runs (executed inputs), time, coverage (cov: edges, ft: features),
# corpus size and peak memory (rss); the whole libFuzzer output is in build-fuzz/logs/TARGET.log.
# Any crash, leak, undefined behaviour, out-of-memory or timeout fails the script and leaves its
# reproducer in fuzz/artifacts/TARGET/; replay it with build-fuzz/bin/fuzz_TARGET FILE. Exits
# non-zero on the first finding.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
source scripts/setup.sh

seconds=${1:-60}
if [ "$#" -gt 0 ]; then
  shift
fi
targets=("$@")
if [ "${#targets[@]}" -eq 0 ]; then
  targets=(box_parser heic_file conversion metadata)
fi

install_packages "${BUILD_PACKAGES[@]}" libgtest-dev clang-14 libfuzzer-14-dev libclang-rt-14-dev

build=build-fuzz
CC=clang-14 CXX=clang++-14 configure_build "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHEIC_FUZZ=ON \
  -DHEIC_BUILD_APP=OFF -DHEIC_BUILD_TESTS=OFF -DHEIC_BUILD_BENCH=OFF
cmake --build "$build" -j "$(nproc)" --target fuzz_seeds "${targets[@]/#/fuzz_}"

seeds=$build/seeds
rm -rf "$seeds"
mkdir -p "$seeds" "$build/logs" "$build/dicts"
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

# The dictionaries of each target, joined into one file (libFuzzer takes one).
dictionaries_of() {
  case "$1" in
    conversion) echo fuzz/isobmff.dict fuzz/metadata.dict fuzz/conversion.dict ;;
    metadata) echo fuzz/metadata.dict ;;
    *) echo fuzz/isobmff.dict ;;
  esac
}

# "conversion: 123456 runs in 1800 s, cov 4321, ft 12345, corpus 678, peak rss 512 MB" from a
# libFuzzer log: its last status line and its final statistics.
summarise() {
  local target=$1 log=$2 elapsed=$3
  local status runs rss
  status=$(grep -E '^#[0-9]+' "$log" | tail -n 1 || true)
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  rss=$(sed -n 's/^stat::peak_rss_mb: *//p' "$log" | tail -n 1)
  echo "$target: ${runs:-?} runs in ${elapsed} s," \
    "cov $(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<< "$status")," \
    "ft $(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<< "$status")," \
    "corpus $(sed -n 's/.* corp: \([0-9]*\).*/\1/p' <<< "$status")," \
    "peak rss ${rss:-?} MB"
}

for target in "${targets[@]}"; do
  corpus=fuzz/corpus/$target
  artifacts=fuzz/artifacts/$target
  log=$build/logs/$target.log
  dictionary=$build/dicts/$target.dict
  mkdir -p "$corpus" "$artifacts"
  # shellcheck disable=SC2046 # one path a word
  cat $(dictionaries_of "$target") >"$dictionary"
  echo "== fuzz_$target for ${seconds} s (log: $log)"
  status=0
  started=$(date +%s)
  "$build/bin/fuzz_$target" "$corpus" "$seeds/$target" \
    -dict="$dictionary" \
    -max_total_time="$seconds" \
    -rss_limit_mb=2048 -malloc_limit_mb=1024 -timeout=10 \
    -artifact_prefix="$artifacts/" \
    -print_final_stats=1 >"$log" 2>&1 || status=$?
  summary=$(summarise "$target" "$log" "$(($(date +%s) - started))")
  echo "$(date -u +%FT%TZ) $summary (exit status $status)" >>"$build/logs/summary.txt"
  if [ "$status" -ne 0 ]; then
    tail -n 80 "$log" >&2
    echo "fuzz_$target: finding (exit status $status); reproducer in $artifacts/:" >&2
    ls -t "$artifacts" | head -n 3 >&2
    exit 1
  fi
  echo "$summary"
done
echo "== Fuzzing found nothing"
