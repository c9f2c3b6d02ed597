# bash completion for heicconv: its commands, each command's options, the values of --format
# and --depth, folders for --output, and for arguments that are photos only the file names
# .heic, .heif, .hif and .avif (in any case) and the folders that may hold them.

# Adds to COMPREPLY the folders and photos whose names begin with the word being completed.
_heicconv_photos()
{
    local cur=$1 candidate
    while IFS= read -r candidate; do
        if [[ -d $candidate ]]; then
            COMPREPLY+=("$candidate")
            continue
        fi
        case ${candidate,,} in
            *.heic | *.heif | *.hif | *.avif) COMPREPLY+=("$candidate") ;;
        esac
    done < <(compgen -f -- "$cur")
}

_heicconv()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=
    local command= i positionals=0
    COMPREPLY=()
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    # "--format=png": bash splits the word at "=", so the option is the word before it.
    if [[ $cur == = ]]; then
        prev=${COMP_WORDS[COMP_CWORD - 1]}
        cur=
    elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    fi

    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            convert | describe | thumbnail)
                if [[ -z $command ]]; then
                    command=${COMP_WORDS[i]}
                    continue
                fi
                ;;
        esac
        [[ -n $command && ${COMP_WORDS[i]} != -* && ${COMP_WORDS[i - 1]} != -s && ${COMP_WORDS[i - 1]} != --size ]] &&
            ((positionals++))
    done

    case $prev in
        -f | --format)
            mapfile -t COMPREPLY < <(compgen -W 'jpeg jpg png webp tiff tif' -- "$cur")
            return
            ;;
        --depth)
            mapfile -t COMPREPLY < <(compgen -W '8 16' -- "$cur")
            return
            ;;
        -o | --output)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -d -- "$cur")
            return
            ;;
        --files-from)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            [[ -z $cur ]] && COMPREPLY+=(-)
            return
            ;;
        -q | --quality | --max-size | --background | -j | --jobs | --threads | -s | --size)
            return
            ;;
    esac

    local options
    case $command in
        '')
            mapfile -t COMPREPLY < <(compgen -W 'convert describe thumbnail --help --version' -- "$cur")
            return
            ;;
        convert)
            options='--help --files-from --null --output --flat --skip-existing --format --quality --depth
                --hdr --keep-exif --no-exif --strip-gps --srgb --time-from-exif --lossless --max-size --background
                --thumbnail --all-images --with-aux --jobs --threads --json --quiet --verbose'
            ;;
        describe) options='--help --json' ;;
        thumbnail) options='--help --size' ;;
    esac
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
        return
    fi

    compopt -o filenames 2>/dev/null
    case $command in
        convert) _heicconv_photos "$cur" ;;
        # The thumbnail's second argument is the PNG to write; describe reads any ISO media file.
        thumbnail)
            if ((positionals == 0)); then
                _heicconv_photos "$cur"
            else
                mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            fi
            ;;
        describe) mapfile -t COMPREPLY < <(compgen -f -- "$cur") ;;
    esac
}

complete -F _heicconv heicconv
