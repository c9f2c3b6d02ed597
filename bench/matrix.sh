# The table of inputs and outputs of bench/compare.sh -m, sourced by it: heicconv, runs, work and
# repository are set there.

# The rows of the table: name:file in $work/inputs. MATRIX_ROWS (compare.sh's header) picks
# some of them by file name.
matrix_rows=("phone photo:phone.heic" "10-bit camera picture:camera10.hif" "200 MP grid:grid200.heic"
    "4K AVIF with alpha:alpha4k.avif" "same 4K AVIF without alpha:opaque4k.avif" "3K 10-bit 4:2:2 AVIF:avif10.avif")

wanted_row() { # file
    [[ -z ${MATRIX_ROWS:-} || ",${MATRIX_ROWS// /}," == *",${1%.*},"* ]]
}

# The 200-megapixel grid: 16320 x 12240, the size of phones' 200-megapixel sensors, in 32 x 24
# HEVC tiles of 512 x 512 cut at the right and bottom (the layout phone cameras use), with a
# 320-pixel thumbnail item, the phone photo's pixels repeated at their own scale. A full 16384
# pixels would be over WebP's 16383 and over the libheif limit vips reads with. heic_make_grid
# (bench/MakeGrid.cpp) takes about a minute on two processors; with HEIC_GRID_CACHE set, the
# file is kept in that folder and made only once.
make_grid_input() { # phone photo's PNG, grid file
    local maker=${HEIC_MAKE_GRID:-$(dirname "$heicconv")/heic_make_grid}
    local cached="${HEIC_GRID_CACHE:-}/grid200.heic"
    if [[ -n ${HEIC_GRID_CACHE:-} && -f $cached ]]; then
        cp "$cached" "$2"
        return
    fi
    if [[ ! -x $maker ]]; then
        echo "compare.sh: no heic_make_grid at $maker (build it, or give its path in HEIC_MAKE_GRID)" >&2
        exit 2
    fi
    "$maker" -p "$1" 16320 12240 "$2" > /dev/null
    if [[ -n ${HEIC_GRID_CACHE:-} ]]; then
        mkdir -p "$HEIC_GRID_CACHE"
        cp "$2" "$cached"
    fi
}

# The inputs, in $work/inputs: two shared samples, AVIF files heif-enc makes from the first and
# the grid heic_make_grid makes from it; only those of the rows asked for are made.
make_matrix_inputs() {
    local samples="${HEIC_SAMPLES_DIR:-$repository/../shared/samples}" inputs="$work/inputs"
    mkdir -p "$inputs"
    for sample in iphone7.heic camera_10bit_422.hif; do
        if [[ ! -f $samples/$sample ]]; then
            echo "compare.sh: $samples/$sample is absent" >&2
            exit 2
        fi
    done
    cp "$samples/iphone7.heic" "$inputs/phone.heic"
    cp "$samples/camera_10bit_422.hif" "$inputs/camera10.hif"
    "$heicconv" convert --quiet -f png --no-exif -o "$inputs" "$samples/iphone7.heic" > /dev/null
    if wanted_row grid200.heic; then
        make_grid_input "$inputs/iphone7.png" "$inputs/grid200.heic"
    fi
    # A 4K picture whose alpha fades from opaque at the top to clear at the bottom.
    if wanted_row alpha4k.avif || wanted_row opaque4k.avif; then
        convert "$inputs/iphone7.png" -resize '3840x2160^' -gravity center -extent 3840x2160 "$inputs/opaque4k.png"
        convert "$inputs/opaque4k.png" \( -size 3840x2160 gradient:white-black \) -alpha off -compose CopyOpacity \
            -composite "$inputs/alpha4k.png"
        heif-enc -A -q 60 -o "$inputs/alpha4k.avif" "$inputs/alpha4k.png" > /dev/null
        heif-enc -A -q 60 -o "$inputs/opaque4k.avif" "$inputs/opaque4k.png" > /dev/null
    fi
    if wanted_row avif10.avif; then
        convert "$inputs/iphone7.png" -resize 3072x2048 -depth 16 "$inputs/avif10.png"
        heif-enc -A -q 60 -b 10 -p chroma=422 -o "$inputs/avif10.avif" "$inputs/avif10.png" > /dev/null
    fi
    rm -f "$inputs"/*.png
}

# Peak resident memory of a command in MB.
peak_memory() {
    /usr/bin/time -v "$@" > /dev/null 2> "$work/time.log" || { cat "$work/time.log" >&2; exit 1; }
    awk -F': ' '/Maximum resident set size/ {printf "%.0f", $2 / 1024}' "$work/time.log"
}

# The median of the named command in a hyperfine JSON export, in seconds.
median_of() { # file, index
    python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["results"][int(sys.argv[2])]["median"])' "$1" "$2"
}

# A cell whose peer failed: heicconv's time (one run), peak memory and output size, or the reason
# it fails too.
ours_alone() { # input name, output name, peer name, peer's note, heicconv command
    local oursOut="$work/cell/ours"
    rm -rf "$work/cell"; mkdir -p "$oursOut"
    local start=$EPOCHREALTIME
    # shellcheck disable=SC2086
    if /usr/bin/time -v $5 > /dev/null 2> "$work/time.log"; then
        local end=$EPOCHREALTIME size
        size=$(du -cb "$oursOut" | tail -1 | cut -f1)
        awk -v i="$1" -v o="$2" -v p="$3" -v n="$4" -v a="$start" -v b="$end" -v s="$size" -F': ' '
            /Maximum resident set size/ { peak = $2 / 1024 }
            END { printf "| %s | %s | %s | %.3f s (1 run) | %s | | %d MB / | %.2f MB / |\n",
                i, o, p, b - a, n, peak, s / 1e6 }' "$work/time.log"
    else
        printf '| %s | %s | %s | fails too: %s | %s | | | |\n' "$1" "$2" "$3" \
            "$(head -1 "$work/time.log" | sed 's/^[^:]*: //')" "$4"
    fi
}

# One cell: heicconv's command against its peer's, each writing into its own folder, emptied
# before every run. The commands use the placeholders IN and OUT (the output folder).
cell() { # input name, output name, input file, heicconv command, peer name, peer command
    local input=$1 output=$2 file=$3 ours=$4 peerName=$5 theirs=$6
    local oursOut="$work/cell/ours" theirsOut="$work/cell/theirs"
    local oursCommand=${ours//IN/$file} theirsCommand=${theirs//IN/$file}
    oursCommand=${oursCommand//OUT/$oursOut}
    theirsCommand=${theirsCommand//OUT/$theirsOut}
    # A peer that cannot read the input (vipsthumbnail and some 10-bit files) leaves its columns
    # empty.
    rm -rf "$work/cell"; mkdir -p "$oursOut" "$theirsOut"
    # A peer killed by SIGKILL was most likely ended by the kernel for want of memory.
    local status=0
    # shellcheck disable=SC2086
    $theirsCommand > /dev/null 2>&1 || status=$?
    if (( status != 0 )); then
        local note="fails on this input"
        (( status == 137 )) && note="killed (out of memory?)"
        ours_alone "$input" "$output" "$peerName" "$note" "$oursCommand"
        return
    fi
    hyperfine --style none --warmup 1 --runs "$runs" --export-json "$work/cell.json" \
        --prepare "rm -rf '$work/cell'; mkdir -p '$oursOut' '$theirsOut'" \
        "$oursCommand" "$theirsCommand" > /dev/null 2> "$work/hyperfine.log" ||
        { echo "compare.sh: $output of $input failed:" >&2; cat "$work/hyperfine.log" >&2; exit 1; }
    local oursTime theirsTime oursPeak theirsPeak oursSize theirsSize
    oursTime=$(median_of "$work/cell.json" 0)
    theirsTime=$(median_of "$work/cell.json" 1)
    rm -rf "$work/cell"; mkdir -p "$oursOut" "$theirsOut"
    # shellcheck disable=SC2086
    oursPeak=$(peak_memory $oursCommand)
    # shellcheck disable=SC2086
    theirsPeak=$(peak_memory $theirsCommand)
    oursSize=$(du -cb "$oursOut" | tail -1 | cut -f1)
    theirsSize=$(du -cb "$theirsOut" | tail -1 | cut -f1)
    awk -v i="$input" -v o="$output" -v p="$peerName" -v a="$oursTime" -v b="$theirsTime" -v ma="$oursPeak" \
        -v mb="$theirsPeak" -v sa="$oursSize" -v sb="$theirsSize" 'BEGIN {
            printf "| %s | %s | %s | %.3f s | %.3f s | %.2f | %d / %d MB | %.2f / %.2f MB |\n",
                i, o, p, a, b, a / b, ma, mb, sa / 1e6, sb / 1e6 }'
}

run_matrix() {
    make_matrix_inputs
    echo "heicconv: $heicconv; $(nproc) processors ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'));" \
        "median of $runs runs; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
    echo "peers: libheif-examples $(dpkg-query -W -f '${Version}' libheif-examples), libvips-tools" \
        "$(dpkg-query -W -f '${Version}' libvips-tools), heif-thumbnailer $(dpkg-query -W -f '${Version}' heif-thumbnailer)"
    echo
    echo "| input | output | peer | heicconv | peer | ratio | peak memory (ours / peer) | size (ours / peer) |"
    echo "|---|---|---|---|---|---|---|---|"
    local convert="$heicconv convert --quiet"
    # The program the desktop's thumbnailer entry runs, built beside heicconv.
    local thumbnailer="$(dirname "$heicconv")/heicconv-thumbnailer"
    local input file
    for input in "${matrix_rows[@]}"; do
        wanted_row "${input##*:}" || continue
        file="$work/inputs/${input##*:}"
        input=${input%:*}
        cell "$input" JPEG "$file" "$convert -q 90 -o OUT IN" heif-convert "heif-convert -q 90 IN OUT/out.jpg"
        cell "$input" PNG "$file" "$convert -f png -o OUT IN" heif-convert "heif-convert IN OUT/out.png"
        cell "$input" "WebP Q=90" "$file" "$convert -f webp -q 90 -o OUT IN" "vips copy" "vips copy IN OUT/out.webp[Q=90]"
        cell "$input" "TIFF Deflate" "$file" "$convert -f tiff -o OUT IN" "vips copy" \
            "vips copy IN OUT/out.tif[compression=deflate,predictor=horizontal]"
        cell "$input" "thumbnail 256" "$file" "$thumbnailer -s 256 IN OUT/t.png" heif-thumbnailer \
            "heif-thumbnailer -s 256 IN OUT/t.png"
        cell "$input" "thumbnail 512" "$file" "$thumbnailer -s 512 IN OUT/t.png" vipsthumbnail \
            "vipsthumbnail IN -s 512 -o OUT/t.png"
    done
}
