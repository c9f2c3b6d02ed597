# fish completion for heicconv: its commands, each command's options, the values of --format
# and --depth, folders for --output, and for arguments that are photos only the file names
# .heic, .heif, .hif and .avif (in any case) and the folders that may hold them.

# The folders and photos whose names begin with the token being completed.
function __heicconv_photos
    set -l token (commandline -ct)
    for candidate in (__fish_complete_path $token | string replace -r "\t.*" "")
        if test -d $candidate
            or string match -qri '\.(heic|heif|hif|avif)$' -- $candidate
            echo $candidate
        end
    end
end

set -l commands convert describe thumbnail
complete -c heicconv -f
complete -c heicconv -n "not __fish_seen_subcommand_from $commands" -a convert -d 'Convert HEIC files to JPEG, PNG, WebP or TIFF files'
complete -c heicconv -n "not __fish_seen_subcommand_from $commands" -a describe -d 'Print the box structure of HEIC and other ISO media files'
complete -c heicconv -n "not __fish_seen_subcommand_from $commands" -a thumbnail -d 'Write a small upright PNG of a HEIC photo'
complete -c heicconv -s h -l help -d 'Print the usage and exit'
complete -c heicconv -n "not __fish_seen_subcommand_from $commands" -l version -d 'Print the version and the linked libraries'

set -l convert "__fish_seen_subcommand_from convert"
complete -c heicconv -n $convert -a '(__heicconv_photos)'
complete -c heicconv -n $convert -l files-from -r -F -d 'Also convert the paths listed in FILE (- for standard input)'
complete -c heicconv -n $convert -s 0 -l null -d 'The list is separated by NUL characters'
complete -c heicconv -n $convert -s o -l output -x -a '(__fish_complete_directories)' -d 'Folder for the converted files'
complete -c heicconv -n $convert -l flat -d 'Put every converted file in the output folder itself'
complete -c heicconv -n $convert -l skip-existing -d 'Skip photos converted already'
complete -c heicconv -n $convert -s f -l format -x -a 'jpeg jpg png webp tiff tif' -d 'Output format'
complete -c heicconv -n $convert -s q -l quality -x -d 'JPEG and WebP quality, 0 to 100'
complete -c heicconv -n $convert -l depth -x -a '8 16' -d 'Most bits a PNG or TIFF sample gets'
complete -c heicconv -n $convert -l hdr -d 'Keep the high dynamic range of HDR photos'
complete -c heicconv -n $convert -l keep-exif -d 'Carry the Exif and XMP data into the output files'
complete -c heicconv -n $convert -l no-exif -d 'Leave the Exif and XMP data out'
complete -c heicconv -n $convert -l strip-gps -d 'Leave the location out of the kept metadata'
complete -c heicconv -n $convert -l srgb -d 'Convert the colours to sRGB'
complete -c heicconv -n $convert -l time-from-exif -d 'Give output files the time the photo was taken'
complete -c heicconv -n $convert -l lossless -d 'Lossless WebP files'
complete -c heicconv -n $convert -l max-size -x -d 'Shrink pictures whose longer side is longer'
complete -c heicconv -n $convert -l background -x -d 'Colour under transparent pictures in JPEG, as #rrggbb'
complete -c heicconv -n $convert -l thumbnail -d 'Convert the embedded thumbnails instead'
complete -c heicconv -n $convert -l all-images -d 'Convert every image of a file'
complete -c heicconv -n $convert -l with-aux -d 'Also write the auxiliary images'
complete -c heicconv -n $convert -s j -l jobs -x -d 'Files converted at once'
complete -c heicconv -n $convert -l threads -x -d 'Threads that decode, convert and encode'
complete -c heicconv -n $convert -l json -d 'Print JSON lines instead of the written paths'
complete -c heicconv -n $convert -l quiet -d 'Print nothing but failures'
complete -c heicconv -n $convert -l verbose -d 'Show the log lines'

complete -c heicconv -n "__fish_seen_subcommand_from describe" -F
complete -c heicconv -n "__fish_seen_subcommand_from describe" -l json -d 'Print one JSON document per file'

complete -c heicconv -n "__fish_seen_subcommand_from thumbnail" -a '(__heicconv_photos)'
complete -c heicconv -n "__fish_seen_subcommand_from thumbnail" -s s -l size -x -d 'Longest side of the PNG in pixels'
