#!/usr/bin/env bash
# ManPageOptionsTest.sh PROGRAM MANPAGE [--no-commands]
# Fails when an option or command that `PROGRAM --help` (or a command's --help) shows is not in
# the rendered man page, or when the page renders with warnings: the page cannot fall behind the
# program. --no-commands is for a program of one command (heicconv-thumbnailer): its options are
# checked and it must show no commands; without it the program must show some. Exits 77 (skipped)
# when man is not installed.
set -euo pipefail
heicconv=$1
page=$2
single=${3:-}
command -v man >/dev/null || { echo "man is not installed (man-db)"; exit 77; }

warnings=$(man --warnings -l "$page" 2>&1 >/dev/null)
if [ -n "$warnings" ]; then
  printf 'man reports warnings for %s:\n%s\n' "$page" "$warnings"
  exit 1
fi
text=$(MANWIDTH=200 man -l "$page" 2>/dev/null | col -b)

# The words of a help text's "Options:" lines that are options: "-f,--format TEXT:{...}" gives
# -f and --format, "--keep-exif,--no-exif{false}" gives both names.
options_of() {
  awk '/^Options:/ { on = 1; next } /^[A-Z][a-z]*:/ { on = 0 } on && /^  -/ { print $1 }' |
    sed 's/{[^}]*}//g' | tr ',' '\n'
}
commands_of() {
  awk '/^Subcommands:/ { on = 1; next } /^[A-Z][a-z]*:/ { on = 0 } on && /^  [a-z]/ { print $1 }'
}

missing=()
top=$("$heicconv" --help)
mapfile -t commands < <(commands_of <<< "$top")
if [ "$single" = --no-commands ]; then
  [ "${#commands[@]}" -eq 0 ] || { echo "$heicconv --help shows commands: ${commands[*]}"; exit 1; }
else
  [ "${#commands[@]}" -gt 0 ] || { echo "no commands found in $heicconv --help"; exit 1; }
fi
checked=0
for help_of in "" ${commands[@]+"${commands[@]}"}; do
  if [ -z "$help_of" ]; then help=$top; else help=$("$heicconv" "$help_of" --help); fi
  while IFS= read -r option; do
    [ -n "$option" ] || continue
    checked=$((checked + 1))
    # Described, not only mentioned: the option heads an entry ("       -f, --format FORMAT").
    grep -qE -- "^ {7}(-[^ ]+, )*${option}(,| |\$)" <<< "$text" || missing+=("${help_of:-$(basename "$heicconv")} $option")
  done < <(options_of <<< "$help")
done
for name in ${commands[@]+"${commands[@]}"}; do
  grep -qE "^ {3}${name}\$" <<< "$text" || missing+=("the section of the $name command")
done

if [ "${#missing[@]}" -gt 0 ]; then
  printf 'Not in %s:\n' "$page"
  printf '  %s\n' "${missing[@]}"
  exit 1
fi
echo "All ${checked} options of ${#commands[@]} commands are in the man page"
