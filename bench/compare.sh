#!/usr/bin/env bash
# Side-by-side speed of heicconv and heif-convert (libheif's example converter), the tool users
# would otherwise pick, on the same photos, to JPEG quality 90:
#
#   - one photo: each tool converts the folder's first photo, in alternating runs;
#   - the whole folder: heicconv with its defaults against heif-convert run two at a time;
#   - heicconv's peak memory with -j 1 on the one photo;
#   - heicconv's outputs with its defaults, byte for byte against a run with one thread and one
#     file at a time (tiles decoded one after the other), and against another heicconv binary
#     (an earlier build) when one is given with -r;
#   - heicconv's output choices on the one photo: JPEG, WebP (lossy, default effort) and TIFF,
#     and JPEG shrunk with --max-size 2048, each with its median time and peak memory.
#
# Prints the median wall times and their ratios (heicconv / heif-convert). The runs alternate
# between the tools, so that other load on the machine weighs on both alike.
#
# With -m, instead, one table of every kind of input against every output, each cell timed with
# hyperfine against the tool a user would otherwise pick: heif-convert for JPEG and PNG,
# `vips copy` for WebP (Q=90) and TIFF (Deflate with the horizontal predictor), heif-thumbnailer
# for a 256-pixel thumbnail and vipsthumbnail for a 512-pixel one. Each cell prints the median
# times and their ratio, both tools' peak memory (/usr/bin/time -v) and output sizes. The inputs:
# the shared samples iphone7.heic (phone photo) and camera_10bit_422.hif (10-bit camera picture),
# and, made with heif-enc from the phone photo, a 4K AVIF with alpha, the same without alpha
# (for the cost of alpha) and a 3K 10-bit 4:2:2 AVIF; and a 200-megapixel grid (16320 x 12240
# in 512 x 512 HEVC tiles) that heic_make_grid, built next to heicconv, makes from the phone
# photo's pixels in about a minute. The peers are installed from Debian packages when missing
# (as root). HEIC_SAMPLES_DIR names another samples folder. Environment for -m:
#   MATRIX_ROWS      only these rows, by input file name without extension, separated by commas:
#                    phone, camera10, grid200, alpha4k, opaque4k, avif10 (default: all)
#   HEIC_GRID_CACHE  a folder that keeps the 200-megapixel grid between runs
#   HEIC_MAKE_GRID   the heic_make_grid binary (default: the one next to heicconv)
# For example, the grid's row alone, with 2 runs a cell:
#   MATRIX_ROWS=grid200 bench/compare.sh -m -n 2
#
# usage: bench/compare.sh [-b HEICCONV] [-r REFERENCE] [-n RUNS] [-c] [-m] [FOLDER]
#   -b  the heicconv binary (default: build/bin/heicconv of this checkout)
#   -r  a heicconv binary whose outputs must be the same, byte for byte
#   -n  runs of each measurement (default: 7)
#   -c  only the output choices: heif-convert is neither needed nor run
#   -m  only the table of inputs and outputs against their peers
#   FOLDER  photos (*.heic) to convert; without it, a temporary folder of 20 copies of the shared
#           samples iphone7.heic and portrait_rotated.heic. Nothing is ever written into FOLDER or
#           the samples folder: every output goes to a temporary folder that is removed at the end.
# Extra heicconv options for every heicconv run can be given in HEICCONV_OPTIONS (for example
# "--no-exif", which rotates the pixels upright as heif-convert does).
set -euo pipefail

repository=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
heicconv="$repository/build/bin/heicconv"
reference=
runs=7
choicesOnly=0
matrixOnly=0
while getopts "b:r:n:cmh" option; do
    case $option in
        b) heicconv=$OPTARG ;;
        r) reference=$OPTARG ;;
        n) runs=$OPTARG ;;
        c) choicesOnly=1 ;;
        m) matrixOnly=1 ;;
        *) sed -n '2,/^set /{/^#/p}' "${BASH_SOURCE[0]}"; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
folder=${1:-}
read -r -a heicconvOptions <<< "${HEICCONV_OPTIONS:-}"

if [[ ! -x $heicconv ]]; then
    echo "compare.sh: no heicconv at $heicconv (build it, or give its path with -b)" >&2
    exit 2
fi

# heif-convert is installed for this comparison only; nothing in the project uses libheif.
install_package() {
    if [[ $(id -u) -ne 0 ]]; then
        echo "compare.sh: $2 is missing; install the Debian package $1" >&2
        exit 2
    fi
    apt-get install -y -q "$1" > /dev/null || { apt-get update -q > /dev/null && apt-get install -y -q "$1" > /dev/null; }
}
if (( ! choicesOnly )); then
    command -v heif-convert > /dev/null || install_package libheif-examples heif-convert
fi
[[ -x /usr/bin/time ]] || install_package time /usr/bin/time

work=$(mktemp -d "${TMPDIR:-/tmp}/heic-compare.XXXXXX")
trap 'rm -rf "$work"' EXIT

if (( matrixOnly )); then
    command -v vips > /dev/null || install_package libvips-tools vips
    command -v heif-thumbnailer > /dev/null || install_package heif-thumbnailer heif-thumbnailer
    command -v hyperfine > /dev/null || install_package hyperfine hyperfine
    command -v convert > /dev/null || install_package imagemagick convert
    # shellcheck source=bench/matrix.sh
    source "$repository/bench/matrix.sh"
    run_matrix
    exit 0
fi

if [[ -z $folder ]]; then
    samples="$repository/../shared/samples"
    for sample in iphone7.heic portrait_rotated.heic; do
        if [[ ! -f $samples/$sample ]]; then
            echo "compare.sh: no FOLDER given and $samples/$sample is absent" >&2
            exit 2
        fi
    done
    folder="$work/photos"
    mkdir "$folder"
    for number in $(seq -w 1 20); do
        if (( 10#$number % 2 == 1 )); then sample=iphone7.heic; else sample=portrait_rotated.heic; fi
        cp "$samples/$sample" "$folder/photo$number.heic"
    done
fi

photos=()
while IFS= read -r -d '' photo; do photos+=("$photo"); done \
    < <(find "$folder" -maxdepth 1 -type f -iname '*.heic' -print0 | sort -z)
if (( ${#photos[@]} == 0 )); then
    echo "compare.sh: no .heic files in $folder" >&2
    exit 2
fi
photo=${photos[0]}

# Runs a command and puts its wall time in seconds, from bash's microsecond clock, in elapsed.
# A failing command ends the comparison with what it printed.
elapsed=0
timed() {
    local start=$EPOCHREALTIME
    if ! "$@" > "$work/command.log" 2>&1; then
        echo "compare.sh: $* failed:" >&2
        cat "$work/command.log" >&2
        exit 1
    fi
    local end=$EPOCHREALTIME
    elapsed=$(echo "$start $end" | awk '{printf "%.4f\n", $2 - $1}')
}

median() {
    sort -g | awk '{value[NR] = $1} END {if (NR % 2) print value[(NR + 1) / 2]; else printf "%.4f\n", (value[NR / 2] + value[NR / 2 + 1]) / 2}'
}

fresh() {
    rm -rf "$work/out"
    mkdir -p "$work/out"
}

heif_one() {
    heif-convert -q 90 "$photo" "$work/out/one.jpg"
}

heicconv_one() {
    "$heicconv" convert -q 90 --quiet "${heicconvOptions[@]}" -o "$work/out" "$photo"
}

heif_folder() {
    printf '%s\0' "${photos[@]}" |
        xargs -0 -P 2 -I '{}' sh -c 'heif-convert -q 90 "$1" "$2/$(basename "$1").jpg"' _ '{}' "$work/out"
}

heicconv_folder() {
    "$heicconv" convert -q 90 --quiet "${heicconvOptions[@]}" -o "$work/out" "$folder"
}

measure() { # name, heif-convert function, heicconv function
    local heifTimes=() heicconvTimes=()
    for _ in $(seq "$runs"); do
        fresh; timed "$2"; heifTimes+=("$elapsed")
        fresh; timed "$3"; heicconvTimes+=("$elapsed")
    done
    local heifMedian heicconvMedian
    heifMedian=$(printf '%s\n' "${heifTimes[@]}" | median)
    heicconvMedian=$(printf '%s\n' "${heicconvTimes[@]}" | median)
    printf '%-24s heif-convert %7.3f s   heicconv %7.3f s   ratio %.2f\n' "$1" "$heifMedian" "$heicconvMedian" \
        "$(awk -v a="$heicconvMedian" -v b="$heifMedian" 'BEGIN {print a / b}')"
}

# Median time and peak memory of heicconv converting the one photo with the given options.
choice() { # name, heicconv options...
    local name=$1 times=()
    shift
    for _ in $(seq "$runs"); do
        fresh; timed "$heicconv" convert --quiet "${heicconvOptions[@]}" "$@" -o "$work/out" "$photo"; times+=("$elapsed")
    done
    fresh
    /usr/bin/time -v "$heicconv" convert --quiet "${heicconvOptions[@]}" "$@" -o "$work/out" "$photo" \
        > /dev/null 2> "$work/time.log"
    local peak
    peak=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.log")
    printf '%-32s %7.3f s   peak memory %6.1f MB   %s\n' "$name" "$(printf '%s\n' "${times[@]}" | median)" \
        "$(awk -v kb="$peak" 'BEGIN {print kb / 1024}')" "$(du -h "$work/out"/* | cut -f1)"
}

output_choices() {
    echo "output choices on one photo ($(basename "$photo")), median of $runs runs:"
    choice "JPEG -q 90" -q 90
    choice "WebP -q 90" -f webp -q 90
    choice "TIFF" -f tiff
    choice "JPEG -q 90 --max-size 2048" -q 90 --max-size 2048
}

echo "heicconv: $heicconv ${heicconvOptions[*]:-}"
if (( choicesOnly )); then
    echo "photos: $(basename "$photo") in $folder; load average: $(cut -d' ' -f1-3 /proc/loadavg)"
    output_choices
    exit 0
fi
echo "heif-convert: $(dpkg-query -W -f '${Version}' libheif-examples 2>/dev/null || echo unknown)"
echo "photos: ${#photos[@]} in $folder; $runs runs each, alternating; load average: $(cut -d' ' -f1-3 /proc/loadavg)"
measure "one photo ($(basename "$photo"))" heif_one heicconv_one
measure "folder of ${#photos[@]} (-P 2)" heif_folder heicconv_folder

fresh
/usr/bin/time -v "$heicconv" convert -j 1 -q 90 --quiet "${heicconvOptions[@]}" -o "$work/out" "$photo" \
    > /dev/null 2> "$work/time.log"
peak=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.log")
printf 'peak memory, heicconv -j 1 on one photo: %.1f MB\n' "$(awk -v kb="$peak" 'BEGIN {print kb / 1024}')"

# The outputs of the default (parallel) run must equal, byte for byte, those of one thread
# converting one file at a time, and those of the reference binary.
compare_outputs() { # folder name, description, heicconv binary, its options...
    local name=$1 description=$2 binary=$3
    shift 3
    mkdir "$work/out/$name"
    timed "$binary" convert -q 90 --quiet "$@" "${heicconvOptions[@]}" -o "$work/out/$name" "$folder"
    if diff -r "$work/out/parallel" "$work/out/$name" > /dev/null; then
        echo "outputs: identical to $description ($(find "$work/out/parallel" -type f | wc -l) files)"
    else
        echo "outputs: DIFFERENT from $description" >&2
        exit 1
    fi
}
fresh
mkdir "$work/out/parallel"
timed "$heicconv" convert -q 90 --quiet "${heicconvOptions[@]}" -o "$work/out/parallel" "$folder"
compare_outputs sequential "a one-thread run" "$heicconv" -j 1 --threads 1
if [[ -n $reference ]]; then
    compare_outputs reference "$reference" "$reference" -j 1
fi

output_choices
