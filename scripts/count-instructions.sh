#!/usr/bin/env bash
# Instruction counts (valgrind's callgrind, one thread, one file at a time) of three conversions
# that a change to the engine must not slow down: the 12-megapixel phone photo to JPEG and to
# PNG, and the 10-bit camera picture to JPEG. Counts are repeatable for the same binary and
# inputs, whatever else the machine does, so two builds compare without timing noise.
#
#   scripts/count-instructions.sh HEICCONV [SAMPLES]
set -euo pipefail
if [ "$#" -lt 1 ]; then
  echo "usage: $0 HEICCONV [SAMPLES]" >&2
  exit 2
fi
bin=$(realpath "$1")
samples=${2:-$(dirname "$(realpath "${BASH_SOURCE[0]}")")/../../shared/samples}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

count() {
  local name=$1
  shift
  valgrind --tool=callgrind --callgrind-out-file="$work/$name.out" \
    "$bin" convert --quiet -j 1 --threads 1 -o "$work/$name" "$@" > /dev/null 2> "$work/$name.log"
  echo "$name $(grep -o 'Collected : [0-9]*' "$work/$name.log" | grep -o '[0-9]*')"
}
count phone-to-jpeg "$samples/iphone7.heic"
count phone-to-png -f png "$samples/iphone7.heic"
count camera-to-jpeg "$samples/camera_10bit_422.hif"
