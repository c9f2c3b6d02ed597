#!/usr/bin/env bash
# Fingerprints of what a heicconv build writes: every sample photo converted under each option
# set below, and the thumbnail command at two sizes, one line per output file (its option set,
# source, name and the start of its SHA-256) and one per conversion (its exit status).
#
#   scripts/fingerprint-outputs.sh [--pixels] HEICCONV OUT [SAMPLES]
#
# With --pixels, PNG and TIFF outputs are fingerprinted by their decoded samples instead of their
# bytes (ImageMagick's `convert FILE -depth 16 rgba:-`), so that two builds that compress the
# same pixels differently compare equal.
#
# Run it with the build before a change and the build after it, then compare: an empty
# `diff BEFORE AFTER` shows that every output is the same byte for byte. SAMPLES defaults to
# ../shared/samples beside the checkout.
set -u
pixels=0
if [ "${1:-}" = "--pixels" ]; then
  pixels=1
  shift
fi
if [ "$#" -lt 2 ]; then
  echo "usage: $0 [--pixels] HEICCONV OUT [SAMPLES]" >&2
  exit 2
fi
bin=$(realpath "$1"); out=$2
samples=${3:-$(dirname "$(realpath "${BASH_SOURCE[0]}")")/../../shared/samples}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# The fingerprint of one output file: its bytes, or with --pixels a PNG's or TIFF's samples.
fingerprint() {
  case "$1" in
    *.png | *.tiff | *.tif)
      if [ "$pixels" = 1 ]; then
        convert "$1" -depth 16 rgba:- 2>/dev/null | sha256sum | cut -c1-16
        return
      fi
      ;;
  esac
  sha256sum < "$1" | cut -c1-16
}
: > "$out"
sets=(
  "default|"
  "png|-f png"
  "noexif|--no-exif"
  "png-noexif|-f png --no-exif"
  "q50|-q 50"
  "thumb|--thumbnail"
  "thumb-png|--thumbnail -f png"
  "webp|-f webp"
  "tiff|-f tiff"
  "max1000|--max-size 1000"
  "srgb|--srgb"
  "all|--all-images"
  "bg|--background #336699"
  "png8|-f png --depth 8"
  "max300png|--max-size 300 -f png"
  "webp-lossless|-f webp --lossless"
  "stripgps|--strip-gps"
)
for s in "${sets[@]}"; do
  name=${s%%|*}; opts=${s#*|}
  for f in "$samples"/*.heic "$samples"/*.heif "$samples"/*.avif "$samples"/*.hif; do
    [ -e "$f" ] || continue
    d="$tmp/$name/$(basename "$f")"; mkdir -p "$d"
    # shellcheck disable=SC2086
    "$bin" convert --quiet --flat -j 1 $opts -o "$d" "$f" >/dev/null 2>"$d.err"; rc=$?
    for o in $(cd "$d" && ls | sort); do
      echo "$name $(basename "$f") $o $(fingerprint "$d/$o")" >> "$out"
    done
    echo "$name $(basename "$f") rc=$rc" >> "$out"
  done
done
# thumbnail subcommand
for f in "$samples"/*.heic "$samples"/*.avif; do
  [ -e "$f" ] || continue
  for sz in 256 64; do
    "$bin" thumbnail -s $sz "$f" "$tmp/t.png" >/dev/null 2>&1; rc=$?
    h=$( [ -f "$tmp/t.png" ] && fingerprint "$tmp/t.png" ); rm -f "$tmp/t.png"
    echo "thumbcmd$sz $(basename "$f") $h rc=$rc" >> "$out"
  done
done
